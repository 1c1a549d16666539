// The real program, started with a stand-in browser on PATH.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>

#include "app/instance.h"
#include "app/window_launcher.h"
#include "http_client.h"
#include "panel_posix.h"
#include "platform/process.h"
#include "stand_in.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;

using namespace std::chrono_literals;

// GCC tells of ThreadSanitizer by a macro, Clang through __has_feature.
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
constexpr bool kThreadSanitizer = __has_feature(thread_sanitizer);
#else
constexpr bool kThreadSanitizer = false;
#endif

// Runs the program with resource `resource` limited to `limit` and returns its exit status,
// or -1 when it did not end within `timeout` (it is then killed) or ended by a signal.
int runWithLimit(int resource, rlim_t limit, std::chrono::seconds timeout) {
  const pid_t pid = fork();
  if (pid == 0) {
    closefrom(3);  // what the test process holds would take descriptor numbers too
    const rlimit lowered{.rlim_cur = limit, .rlim_max = limit};
    setrlimit(resource, &lowered);
    execl(VELKORA_APP_PATH, VELKORA_APP_PATH, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = -1;
  const bool ended = waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout);
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class AppE2ETest : public testing::Test {
 protected:
  void SetUp() override { m_browser.installAt(m_dir.path() / "bin" / "microsoft-edge"); }

  fs::path dataDir() const { return m_dir.path() / "cache" / "Vel" / "TimeTracker"; }

  TempDir m_dir;
  StandInBrowser m_browser{m_dir};
  ScopedEnv m_path{"PATH", (m_dir.path() / "bin").string()};
  ScopedEnv m_cache{"XDG_CACHE_HOME", (m_dir.path() / "cache").string()};
  // No session bus, so no tray: the program waits on its window (the tray's own test gives it
  // one).
  ScopedEnv m_bus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"};
};

TEST_F(AppE2ETest, OpensTheBrowserOnItsPageWithTheSevenArguments) {
  auto app = startProcess(VELKORA_APP_PATH, {});
  ASSERT_OK(app);
  std::vector<std::string> record = m_browser.waitForStart();
  ASSERT_EQ(record.size(), 8u);
  const std::string pageUrl = record[1].substr(std::string("--app=").size());
  record.erase(record.begin());
  EXPECT_EQ(record, browserArguments(pageUrl, dataDir().string()));

  // The URL the browser got answers with the page.
  ASSERT_TRUE(pageUrl.starts_with("http://127.0.0.1:"));
  const std::string address = pageUrl.substr(7, pageUrl.find('/', 7) - 7);
  const std::string target = pageUrl.substr(7 + address.size());
  const auto page = exchangeRaw(address, buildRequest("GET", target, address));
  ASSERT_OK(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<title>Velkora Time Tracker</title>"), std::string::npos);
  EXPECT_TRUE(page->header("Content-Security-Policy").has_value());

  kill(static_cast<pid_t>(app->id()), SIGTERM);
  app->wait();
}

TEST_F(AppE2ETest, SecondStartOpensAWindowOnTheFirstAndEnds) {
  auto first = startProcess(VELKORA_APP_PATH, {});
  ASSERT_OK(first);
  const std::vector<std::string> firstStart = m_browser.waitForStart();
  ASSERT_EQ(firstStart.size(), 8u);
  const fs::path instanceFile = dataDir() / "instance.dat";
  ASSERT_TRUE(waitUntil([&] { return fs::exists(instanceFile); }));
  const std::string saved = readFile(instanceFile);
  const auto savedTime = fs::last_write_time(instanceFile);
  fs::remove(m_browser.recordFile());

  auto second = startProcess(VELKORA_APP_PATH, {});
  ASSERT_OK(second);
  EXPECT_EQ(second->wait(), 0);
  const std::vector<std::string> secondStart = m_browser.waitForStart();
  ASSERT_EQ(secondStart.size(), 8u);
  EXPECT_EQ(secondStart[1], firstStart[1]);  // the same page
  EXPECT_EQ(readFile(instanceFile), saved);
  EXPECT_EQ(fs::last_write_time(instanceFile), savedTime);

  kill(static_cast<pid_t>(first->id()), SIGTERM);
  first->wait();
}

TEST_F(AppE2ETest, StaleInstanceFileIsIgnoredAndReplaced) {
  writeInstance(dataDir().string(), "http://127.0.0.1:1/app/" + std::string(64, '0') + "/",
                std::string(64, '1'));
  const std::string stale = readFile(dataDir() / "instance.dat");
  auto app = startProcess(VELKORA_APP_PATH, {});
  ASSERT_OK(app);
  const std::vector<std::string> record = m_browser.waitForStart();
  ASSERT_EQ(record.size(), 8u);
  EXPECT_NE(record[1], "--app=http://127.0.0.1:1/app/" + std::string(64, '0') + "/");
  EXPECT_NE(readFile(dataDir() / "instance.dat"), stale);
  kill(static_cast<pid_t>(app->id()), SIGTERM);
  app->wait();
}

TEST_F(AppE2ETest, NoLoopbackListenerEndsWithStatusOneAndLeavesNothing) {
  // Enough descriptors to load and start, too few to listen.
  for (const rlim_t limit : {rlim_t{4}, rlim_t{5}, rlim_t{6}}) {
    SCOPED_TRACE(limit);
    EXPECT_EQ(runWithLimit(RLIMIT_NOFILE, limit, 30s), 1);
    EXPECT_FALSE(fs::exists(dataDir() / "instance.dat"));
    EXPECT_FALSE(m_browser.started());
  }
}

TEST_F(AppE2ETest, NoThreadAtStartUpEndsWithStatusOne) {
  if (kThreadSanitizer) {
    GTEST_SKIP() << "ThreadSanitizer's runtime cannot map its memory under this stack limit";
  }
  // A new thread's stack is as large as the stack limit: at 1 TiB no thread can be made.
  EXPECT_EQ(runWithLimit(RLIMIT_STACK, rlim_t{1} << 40, 30s), 1);
  EXPECT_FALSE(fs::exists(dataDir() / "instance.dat"));
  EXPECT_FALSE(m_browser.started());
}

TEST_F(AppE2ETest, WithoutATrayTheEndOfALongLivedWindowEndsTheProgram) {
  // The window lives past its first 10 seconds: its end is the end of the program.
  StandInBrowser lingering(m_dir, 10500);
  lingering.installAt(m_dir.path() / "bin" / "microsoft-edge");
  auto app = startProcess(VELKORA_APP_PATH, {});
  ASSERT_OK(app);
  ASSERT_FALSE(lingering.waitForStart().empty());
  ASSERT_TRUE(waitUntil([&] { return fs::exists(dataDir() / "instance.dat"); }));
  auto status = std::async(std::launch::async, [&] { return app->wait(); });
  ASSERT_EQ(status.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(status.get(), 0);
  EXPECT_FALSE(fs::exists(dataDir() / "instance.dat"));
}

TEST_F(AppE2ETest, WithATrayTheProgramRunsUntilQuitThenTidiesUp) {
  TestBus bus;
  ASSERT_FALSE(bus.address().empty());
  TestPanel panel(bus.address());
  ASSERT_TRUE(panel.ready());
  ScopedEnv session{"DBUS_SESSION_BUS_ADDRESS", bus.address()};
  StandInBrowser lingering(m_dir, 60000);
  lingering.installAt(m_dir.path() / "bin" / "microsoft-edge");
  auto app = startProcess(VELKORA_APP_PATH, {});
  ASSERT_OK(app);
  ASSERT_FALSE(lingering.waitForStart().empty());
  ASSERT_TRUE(waitUntil([&] { return !panel.registered().empty(); }));
  const std::string item = panel.registered().front();
  EXPECT_EQ(item, "org.kde.StatusNotifierItem-" + std::to_string(app->id()) + "-1");

  const BusPtr client = connectBus(bus.address());
  ASSERT_NE(client, nullptr);
  sd_bus_error error{};  // as SD_BUS_ERROR_NULL, a C compound literal, sets it
  const int quit =
      sd_bus_call_method(client.get(), item.c_str(), "/MenuBar", "com.canonical.dbusmenu", "Event",
                         &error, nullptr, "isvu", 4, "clicked", "s", "", 0u);
  sd_bus_error_free(&error);
  ASSERT_GE(quit, 0);
  auto status = std::async(std::launch::async, [&] { return app->wait(); });
  ASSERT_EQ(status.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(status.get(), 0);
  EXPECT_FALSE(fs::exists(dataDir() / "instance.dat"));
}

}  // namespace
