/*
 * Runs a real squid process on loopback from files written into the folder `m_dir`. The
 * constructor prepares the settings that stay the same, then tries up to five ports, writing
 * squid.conf and starting a process for each until one accepts a connection. `m_ready` holds the
 * outcome, while `m_port` and `m_process` belong to the latest try. The log squid writes in that
 * folder is what requests() reads back.
 */
#include "squid.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include "http_client.h"

namespace {

using namespace std::chrono_literals;

// kPassword as squid's basic_ncsa_auth reads it (openssl passwd -apr1 -salt velkora0).
constexpr const char* kPasswordHash = "$apr1$velkora0$As4b0dp4g5i0om626h3dR.";

}  // namespace

// Binds to port 0 so that the system picks a port, then reads the number back with getsockname.
// Returns 0 when either call fails.
unsigned short unusedLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  unsigned short port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

namespace {

// The temporary stream closes at the end of the statement, so the text is written out before squid
// is started on it.
void writeText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

Squid::Squid(const Options& options) {
  const std::filesystem::path& dir = m_dir.path();
  std::string hosts = "127.0.0.1";
  for (const std::string& name : options.names) hosts += " " + name;
  writeText(dir / "hosts", hosts + "\n");
  std::ostringstream rest;
  rest << "pid_filename " << (dir / "squid.pid").string() << "\n"
       << "cache_log " << (dir / "cache.log").string() << "\n"
       << "logformat requests %rm %ru %Ss/%>Hs\n"
       << "access_log stdio:" << (dir / "requests.log").string() << " requests\n"
       << "cache_store_log none\n"
       << "cache deny all\n"
       << "cache_mem 1 MB\n"
       << "coredump_dir " << dir.string() << "\n"
       << "hosts_file " << (dir / "hosts").string() << "\n";
  // Sign-in takes precedence over `refuseAll` when both are set.
  if (options.basicSignIn) {
    writeText(dir / "passwd", std::string(kUser) + ":" + kPasswordHash + "\n");
    rest << "auth_param basic program /usr/lib/squid/basic_ncsa_auth " << (dir / "passwd").string()
         << "\n"
         << "acl signed_in proxy_auth REQUIRED\n"
         << "http_access allow signed_in\n";
  } else if (!options.refuseAll) {
    rest << "http_access allow all\n";
  }
  // Squid applies the first http_access rule that matches, so this must come last; with
  // `refuseAll` alone it is the only rule.
  rest << "http_access deny all\n";
  // Run as root, squid takes its proxy user's identity, which must write the logs here.
  if (geteuid() == 0) {
    if (const passwd* user = getpwnam("proxy"); user != nullptr) {
      (void)chown(dir.c_str(), user->pw_uid, user->pw_gid);
    }
  }
  std::filesystem::permissions(
      dir, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
               std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
               std::filesystem::perms::others_exec);
  // The port it was given may be taken by another test's socket before squid binds it: then
  // squid ends at once, and starts again on another.
  for (int tries = 0; tries < 5 && !m_ready; ++tries) {
    stop();
    m_port = unusedLoopbackPort();
    writeText(dir / "squid.conf",
              "http_port 127.0.0.1:" + std::to_string(m_port) + "\n" + rest.str());
    // -N keeps squid from turning into a daemon, so the process started here is the one that
    // running() watches and stop() kills.
    auto started = startProcess("/usr/sbin/squid", {"-N", "-f", (dir / "squid.conf").string()});
    if (!started.has_value()) break;
    m_process.emplace(std::move(*started));
    // A connection alone proves little, as another program may hold the port while this squid has
    // ended; hence the second running() check.
    m_ready =
        waitUntil([&] {
          return ClientConnection::open("127.0.0.1:" + std::to_string(m_port), 1s).has_value() ||
                 !m_process->running();
        }) &&
        m_process->running();
  }
  if (!m_ready) std::cerr << "squid did not start:\n" << readFile(dir / "cache.log");
}

Squid::~Squid() { stop(); }

// Killed rather than asked to stop, which takes squid over 3 s; its helpers end with it.
void Squid::stop() {
  // Nothing to do before the first try or after an earlier stop.
  if (!m_process.has_value()) return;
  kill(static_cast<pid_t>(m_process->id()), SIGKILL);
  m_process->wait();
  m_process.reset();
}

std::string Squid::url(const std::string& credentials) const {
  return "http://" + (credentials.empty() ? "" : credentials + "@") +
         "127.0.0.1:" + std::to_string(m_port);
}

std::vector<std::string> Squid::requests() const {
  return readLines(m_dir.path() / "requests.log");
}
