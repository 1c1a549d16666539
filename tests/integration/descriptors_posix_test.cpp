// The server's descriptors: none of them leaks into a process the program starts, and
// running out of them neither spins the server nor stops it answering.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <set>
#include <sstream>

#include "http_client.h"
#include "platform/process.h"
#include "server/http_server.h"
#include "stand_in.h"
#include "test_util.h"

namespace {

using namespace std::chrono_literals;

int portOf(const std::string& address) { return std::stoi(address.substr(address.rfind(':') + 1)); }

// The socket inodes the kernel lists for TCP sockets whose local port is `port`: the
// listener and every connection it accepted.
std::set<std::string> socketsOnPort(int port) {
  std::set<std::string> inodes;
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> inode;
    if (std::stoi(local.substr(local.find(':') + 1), nullptr, 16) == port) {
      inodes.insert("socket:[" + inode + "]");
    }
  }
  return inodes;
}

// Starts the test binary as a stand-in browser with plain fork and exec, the way any
// library might, so that only close-on-exec keeps descriptors out of it.
void forkAndExec(const std::string& path) {
  const pid_t pid = fork();
  if (pid == 0) {
    execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(DescriptorsTest, StartedProcessesHoldNoSocketOfTheServer) {
  auto server = HttpServer::listenLoopback();
  ASSERT_OK(server);
  (*server)->serve([](const HttpRequest&) { return HttpResponse{}; }, {});
  // A kept-alive connection, as the page holds one.
  auto connection = ClientConnection::open((*server)->address());
  ASSERT_OK(connection);
  ASSERT_OK((*connection)->write(buildRequest("GET", "/", (*server)->address())));
  ASSERT_OK((*connection)->readResponse());
  const std::set<std::string> ours = socketsOnPort(portOf((*server)->address()));
  ASSERT_GE(ours.size(), 2u);  // the listener and the server's end of the connection

  TempDir dir;
  const StandInBrowser browser(dir);
  const auto fdsFile = dir.path() / "fds.txt";
  const ScopedEnv listFds("VELKORA_STAND_IN_FDS", fdsFile.string());
  // The program's own starter closes every descriptor but the standard three in the child,
  // whoever opened it; plain fork and exec shows that the server's are close-on-exec.
  const struct {
    const char* name;
    std::function<void()> start;
    bool noSocketAtAll;
  } starters[] = {
      {"startProcess", [] { ASSERT_OK(startProcess(testBinaryPath().string(), {})); }, true},
      {"fork and exec", [] { forkAndExec(testBinaryPath().string()); }, false},
  };
  for (const auto& starter : starters) {
    SCOPED_TRACE(starter.name);
    std::filesystem::remove(fdsFile);
    std::filesystem::remove(browser.recordFile());
    starter.start();
    ASSERT_FALSE(browser.waitForStart().empty());
    const std::vector<std::string> held = readLines(fdsFile);
    ASSERT_FALSE(held.empty());
    for (const std::string& target : held) {
      EXPECT_EQ(ours.count(target), 0u) << target;
      if (starter.noSocketAtAll) {
        EXPECT_FALSE(target.starts_with("socket:")) << target;
      }
    }
  }
}

// A client socket of its own (one descriptor, nothing else) that sends `raw` at once.
int connectAndSend(int port, std::string_view raw) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      send(fd, raw.data(), raw.size(), 0) != static_cast<ssize_t>(raw.size())) {
    close(fd);
    return -1;
  }
  return fd;
}

// The first bytes that arrive on `fd` within `timeout`; "" when none do.
std::string firstBytes(int fd, std::chrono::milliseconds timeout) {
  pollfd wait{.fd = fd, .events = POLLIN, .revents = 0};
  if (poll(&wait, 1, static_cast<int>(timeout.count())) != 1) return "";
  char buffer[256];
  const ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
  return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : "";
}

// Takes every free descriptor number below the process's limit (closed with the object),
// so that the next descriptor anyone asks for fails with EMFILE.
class DescriptorFiller {
 public:
  DescriptorFiller() {
    for (int fd = dup(STDERR_FILENO); fd >= 0; fd = dup(STDERR_FILENO)) m_held.push_back(fd);
  }
  ~DescriptorFiller() { freeAll(); }
  // Gives one descriptor number back.
  void freeOne() {
    close(m_held.back());
    m_held.pop_back();
  }
  void freeAll() {
    for (const int fd : m_held) close(fd);
    m_held.clear();
  }

 private:
  std::vector<int> m_held;
};

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Lowers this process's descriptor limit for the life of the object.
class ScopedDescriptorLimit {
 public:
  explicit ScopedDescriptorLimit(std::size_t limit) {
    getrlimit(RLIMIT_NOFILE, &m_old);
    rlimit lowered = m_old;
    lowered.rlim_cur = limit;
    setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~ScopedDescriptorLimit() { setrlimit(RLIMIT_NOFILE, &m_old); }

 private:
  rlimit m_old{};
};

TEST(DescriptorsTest, OutOfDescriptorsTheServerWaitsThenMakesRoom) {
#ifdef __SANITIZE_ADDRESS__
  // The sanitizers check memory through descriptors of their own; with none left they
  // report faults that are not there. The plain build runs this test.
  GTEST_SKIP() << "needs descriptors the sanitizers would take";
#endif
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> deferred = 0;
  auto server = HttpServer::listenLoopback();
  ASSERT_OK(server);
  (*server)->serve(
      [&](const HttpRequest& request) -> HttpReply {
        if (request.target != "/slow") return HttpResponse{};
        ++deferred;
        return DeferredResponse{.run = [released] {
          released.wait();
          return HttpResponse{};
        }};
      },
      {.workers = 1, .queueLimit = 100});
  const int port = portOf((*server)->address());
  const std::string slow = buildRequest("GET", "/slow", (*server)->address());

  // Four connections, each busy with an answer that waits: none of them may be closed.
  std::vector<int> busy;
  for (int i = 0; i < 4; ++i) busy.push_back(connectAndSend(port, slow));
  ASSERT_TRUE(waitUntil([&] { return deferred == 4; }));

  // Room for one more descriptor: the client's end of the next connection. The server
  // then can't accept it.
  const ScopedDescriptorLimit limit(256);
  DescriptorFiller filler;
  filler.freeOne();
  const int waiting = connectAndSend(port, buildRequest("GET", "/", (*server)->address()));
  ASSERT_GE(waiting, 0);

  // Out of descriptors with nothing to close, the server pauses between tries rather
  // than spinning.
  const double before = cpuSeconds();
  std::this_thread::sleep_for(1s);
  EXPECT_LT(cpuSeconds() - before, 0.3);

  // Once the busy connections are idle again, one makes room for the waiting one.
  release.set_value();
  EXPECT_TRUE(firstBytes(waiting, 5s).starts_with("HTTP/1.1 200"));
  filler.freeAll();
  for (const int fd : busy) close(fd);
  close(waiting);
}

}  // namespace
