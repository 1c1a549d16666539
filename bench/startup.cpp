// Start-up: from starting the program to the page having been served, COUNT times, each
// in a home of its own. The program "opens" its page through a stand-in browser, a shell
// script on PATH that hands the page address over a FIFO; the time to the last byte of the
// page includes that script's start. Prints each time and the median in milliseconds.
//   startup PROGRAM COUNT
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace fs = std::filesystem;
using tcp = net::ip::tcp;

extern char** environ;

namespace {

// Reads everything the stand-in browser writes to `fifo` and returns the page address.
std::string pageAddress(const fs::path& fifo) {
  const int fd = open(fifo.c_str(), O_RDONLY);
  std::string text;
  char chunk[4096];
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;)
    text.append(chunk, static_cast<std::size_t>(n));
  close(fd);
  const auto at = text.find("--app=");
  if (at == std::string::npos) return {};
  return text.substr(at + 6, text.find('\n', at) - at - 6);
}

// GETs `url` ("http://127.0.0.1:port/path") and returns the size of the page.
std::size_t fetch(const std::string& url) {
  const std::string rest = url.substr(7);
  const std::string host = rest.substr(0, rest.find('/'));
  const auto colon = host.rfind(':');
  net::io_context ioc;
  tcp::socket socket(ioc);
  socket.connect({net::ip::make_address(host.substr(0, colon)),
                  static_cast<unsigned short>(std::stoi(host.substr(colon + 1)))});
  http::request<http::empty_body> request{http::verb::get, rest.substr(host.size()), 11};
  request.set(http::field::host, host);
  http::write(socket, request);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(socket, buffer, response);
  return response.result_int() == 200 ? response.body().size() : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: startup PROGRAM COUNT\n");
    return 2;
  }
  const std::string program = argv[1];
  const int count = std::stoi(argv[2]);
  std::vector<double> millis;
  for (int i = 0; i < count; ++i) {
    char pattern[] = "/tmp/velkora-startup.XXXXXX";
    const fs::path home = mkdtemp(pattern);
    const fs::path fifo = home / "page";
    mkfifo(fifo.c_str(), 0600);
    fs::create_directories(home / "bin");
    {
      std::ofstream browser(home / "bin" / "chromium");
      browser << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << fifo.string() << "'\n";
    }
    fs::permissions(home / "bin" / "chromium", fs::perms::owner_all);
    std::vector<std::string> env = {"HOME=" + home.string(),
                                    "XDG_CONFIG_HOME=" + (home / "config").string(),
                                    "XDG_CACHE_HOME=" + (home / "cache").string(),
                                    "PATH=" + (home / "bin").string() + ":/usr/bin:/bin"};
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    char* args[] = {const_cast<char*>(program.c_str()), nullptr};

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, args, envp.data()) != 0) return 1;
    const std::string url = pageAddress(fifo);
    const std::size_t size = url.empty() ? 0 : fetch(url);
    const auto end = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    fs::remove_all(home);
    if (size == 0) {
      std::fprintf(stderr, "start %d: no page\n", i);
      return 1;
    }
    millis.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::vector<double> sorted = millis;
  std::sort(sorted.begin(), sorted.end());
  std::printf("{\"count\":%d,\"median\":%.2f,\"min\":%.2f,\"max\":%.2f}\n", count,
              sorted[sorted.size() / 2], sorted.front(), sorted.back());
}
