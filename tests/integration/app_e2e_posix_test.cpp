// The real program, started with a stand-in browser on PATH.
#include <gtest/gtest.h>
#include <signal.h>

#include "app/instance.h"
#include "app/window_launcher.h"
#include "http_client.h"
#include "platform/process.h"
#include "stand_in.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;

class AppE2ETest : public testing::Test {
 protected:
  void SetUp() override { m_browser.installAt(m_dir.path() / "bin" / "microsoft-edge"); }

  fs::path dataDir() const { return m_dir.path() / "cache" / "Vel" / "TimeTracker"; }

  TempDir m_dir;
  StandInBrowser m_browser{m_dir};
  ScopedEnv m_path{"PATH", (m_dir.path() / "bin").string()};
  ScopedEnv m_cache{"XDG_CACHE_HOME", (m_dir.path() / "cache").string()};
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

}  // namespace
