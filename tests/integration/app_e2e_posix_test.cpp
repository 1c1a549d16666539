// The real program, started with a stand-in browser on PATH.
#include <gtest/gtest.h>
#include <signal.h>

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

}  // namespace
