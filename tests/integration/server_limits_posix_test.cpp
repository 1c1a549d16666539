// The real program's loopback server under a crowd of clients that never finish a request,
// trickle bytes, send oversized headers, pipeline, or reset: the page, the probe and `ping`
// keep answering, and the program's threads, descriptors and memory stay within bounds.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include "http_client.h"
#include "platform/process.h"
#include "stand_in.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What the kernel says of a process: threads, open descriptors, resident memory.
struct Footprint {
  long threads = 0;
  long descriptors = 0;
  long residentKiB = 0;
};

Footprint footprintOf(int pid) {
  Footprint footprint;
  const fs::path proc = fs::path("/proc") / std::to_string(pid);
  std::ifstream status(proc / "status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Threads:")) footprint.threads = std::stol(line.substr(8));
    if (line.starts_with("VmRSS:")) footprint.residentKiB = std::stol(line.substr(6));
  }
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(proc / "fd")) {
    ++footprint.descriptors;
  }
  return footprint;
}

// A plain blocking TCP connection to the program, owned by the test.
class RawSocket {
 public:
  explicit RawSocket(unsigned short port) : m_fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(m_fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
      ::close(m_fd);
      m_fd = -1;
    }
  }
  ~RawSocket() {
    if (m_fd >= 0) ::close(m_fd);
  }
  RawSocket(RawSocket&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  RawSocket& operator=(RawSocket&&) = delete;

  bool connected() const { return m_fd >= 0; }
  bool send(std::string_view bytes) {
    return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  // Closes with a reset instead of an orderly end.
  void reset() {
    const linger abrupt{.l_onoff = 1, .l_linger = 0};
    setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
    ::close(std::exchange(m_fd, -1));
  }

 private:
  int m_fd;
};

class ServerLimitsTest : public testing::Test {
 protected:
  void SetUp() override {
    // Room for the crowd on the test's side; the program keeps its own limit.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    m_ownLimit = files;
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 8192);
    setrlimit(RLIMIT_NOFILE, &files);

    m_browser.installAt(m_dir.path() / "bin" / "microsoft-edge");
    auto app = startProcess(VELKORA_APP_PATH, {});
    ASSERT_OK(app);
    m_app.emplace(std::move(*app));
    const std::vector<std::string> start = m_browser.waitForStart();
    ASSERT_EQ(start.size(), 8u);
    const std::string url = start[1].substr(std::string("--app=").size());
    m_address = url.substr(7, url.find('/', 7) - 7);
    m_base = url.substr(7 + m_address.size());
    m_port = static_cast<unsigned short>(std::stoi(m_address.substr(m_address.find(':') + 1)));
  }

  void TearDown() override {
    if (m_app) {
      kill(static_cast<pid_t>(m_app->id()), SIGTERM);
      m_app->wait();
    }
    setrlimit(RLIMIT_NOFILE, &m_ownLimit);
  }

  int pid() const { return static_cast<int>(m_app->id()); }

  std::string action(std::string_view body) const {
    return buildRequest("POST", m_base + "api", m_address,
                        {{"Origin", "http://" + m_address}, {"Content-Type", "application/json"}},
                        body);
  }

  // The page, the probe and `ping`, each on a new connection, as the window asks for them.
  void expectEverythingAnswers() const {
    const auto page = exchangeRaw(m_address, buildRequest("GET", m_base, m_address));
    ASSERT_OK(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("<title>Velkora Time Tracker</title>"), std::string::npos);
    const auto probe = exchangeRaw(m_address, buildRequest("GET", m_base + "ping", m_address));
    ASSERT_OK(probe);
    EXPECT_EQ(probe->status, 200);
    const auto ping = exchangeRaw(m_address, action(R"({"action":"ping"})"));
    ASSERT_OK(ping);
    EXPECT_EQ(ping->body, "{\"data\":{\"ok\":true}}\n");
  }

  TempDir m_dir;
  StandInBrowser m_browser{m_dir};
  ScopedEnv m_path{"PATH", (m_dir.path() / "bin").string()};
  ScopedEnv m_cache{"XDG_CACHE_HOME", (m_dir.path() / "cache").string()};
  rlimit m_ownLimit{};
  std::optional<Process> m_app;
  std::string m_address;
  std::string m_base;
  unsigned short m_port = 0;
};

TEST_F(ServerLimitsTest, ACrowdOfBadClientsNeitherStopsAnswersNorGrowsTheProgram) {
  expectEverythingAnswers();
  const Footprint before = footprintOf(pid());

  // Slow clients, as many again as the server keeps: each sends its header one byte a
  // second, and comes back a second after the server closes it.
  std::atomic<bool> stop = false;
  std::atomic<int> slowBytes = 0;
  std::vector<std::jthread> slow;
  for (int i = 0; i < 64; ++i) {
    slow.emplace_back([&, i] {
      const std::string header =
          "GET " + m_base + "ping HTTP/1.1\r\nHost: " + m_address +
          "\r\nX-Slow: " + std::string(1000, static_cast<char>('a' + i % 26));
      while (!stop) {
        RawSocket socket(m_port);
        for (std::size_t at = 0; !stop && socket.connected() && at < header.size(); ++at) {
          if (!socket.send(header.substr(at, 1))) break;
          ++slowBytes;
          std::this_thread::sleep_for(1s);
        }
        if (!stop) std::this_thread::sleep_for(1s);
      }
    });
  }

  // Thousands of connections that never send a byte, all held open by the test.
  const std::size_t crowd = std::min<std::size_t>(2000, m_ownLimit.rlim_max - 300);
  std::vector<RawSocket> idle;
  idle.reserve(crowd);
  for (std::size_t i = 0; i < crowd; ++i) {
    idle.emplace_back(m_port);
    ASSERT_TRUE(idle.back().connected()) << i;
  }
  expectEverythingAnswers();

  // Headers past the 64 KiB limit.
  const std::string oversized =
      buildRequest("GET", m_base, m_address, {{"X-Big", std::string(100 * 1024, 'b')}});
  const auto refused = exchangeRaw(m_address, oversized);
  ASSERT_OK(refused);
  EXPECT_EQ(refused->status, 431);

  // Fifty actions in one write: fifty answers, in order.
  {
    std::string pipelined;
    for (int i = 0; i < 50; ++i) pipelined += action(R"({"action":"ping"})");
    auto connection = ClientConnection::open(m_address);
    ASSERT_OK(connection);
    ASSERT_OK((*connection)->write(pipelined));
    for (int i = 0; i < 50; ++i) {
      const auto answer = (*connection)->readResponse();
      ASSERT_OK(answer);
      EXPECT_EQ(answer->status, 200);
    }
  }

  // Clients that reset mid-request, mid-body and right after a whole one.
  const std::string whole = action(R"({"action":"ping"})");
  for (std::size_t i = 0; i < 300; ++i) {
    RawSocket socket(m_port);
    ASSERT_TRUE(socket.connected());
    socket.send(std::string_view(whole).substr(0, (i * 7919) % (whole.size() + 1)));
    socket.reset();
  }

  // Answers keep coming while the slow clients trickle on.
  for (int round = 0; round < 10; ++round) {
    expectEverythingAnswers();
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_GT(slowBytes.load(), 64);

  // The server keeps at most 32 connections and starts at most 3 workers; its buffers are
  // bounded per connection (64 KiB of header, 64 KiB of body).
  // A connection closed for a newer one is closed by the loop that owns it, a moment later:
  // one reading may catch a few sockets on their way out. The least of a few readings is what
  // the server holds.
  Footprint during = footprintOf(pid());
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(50ms);
    during.descriptors = std::min(during.descriptors, footprintOf(pid()).descriptors);
  }
  EXPECT_LE(during.threads, before.threads + 3);
  EXPECT_LE(during.descriptors, before.descriptors + 32);
#ifndef __SANITIZE_ADDRESS__  // AddressSanitizer holds freed memory back on purpose
  EXPECT_LE(during.residentKiB, before.residentKiB + 16 * 1024);
#endif
  RecordProperty("threads",
                 std::to_string(before.threads) + " -> " + std::to_string(during.threads));
  RecordProperty("descriptors",
                 std::to_string(before.descriptors) + " -> " + std::to_string(during.descriptors));
  RecordProperty("resident_kib",
                 std::to_string(before.residentKiB) + " -> " + std::to_string(during.residentKiB));
  std::printf("footprint: threads %ld -> %ld, descriptors %ld -> %ld, resident %ld -> %ld KiB\n",
              before.threads, during.threads, before.descriptors, during.descriptors,
              before.residentKiB, during.residentKiB);

  stop = true;
  slow.clear();
  idle.clear();
  // With the crowd gone, the connections it left close: nothing stays behind.
  EXPECT_TRUE(waitUntil([&] { return footprintOf(pid()).descriptors <= before.descriptors; }, 15s));
  expectEverythingAnswers();
}

}  // namespace
