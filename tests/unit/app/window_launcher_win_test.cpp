#include <gtest/gtest.h>

#include "app/window_launcher.h"
#include "stand_in.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;

const fs::path kEdge = fs::path("Microsoft") / "Edge" / "Application" / "msedge.exe";
const fs::path kChrome = fs::path("Google") / "Chrome" / "Application" / "chrome.exe";

class WindowLauncherWinTest : public testing::Test {
 protected:
  fs::path folder(const char* name) const { return m_dir.path() / name; }

  TempDir m_dir;
  StandInBrowser m_browser{m_dir};
  ScopedEnv m_x86{"ProgramFiles(x86)", folder("x86").string()};
  ScopedEnv m_x64{"ProgramFiles", folder("x64").string()};
  ScopedEnv m_local{"LOCALAPPDATA", folder("local").string()};
};

TEST_F(WindowLauncherWinTest, FiveCandidatesEdgeFirst) {
  const std::vector<std::string> expected = {
      (folder("x86") / kEdge).string(),     (folder("x64") / kEdge).string(),
      (folder("x64") / kChrome).string(),   (folder("x86") / kChrome).string(),
      (folder("local") / kChrome).string(),
  };
  EXPECT_EQ(browserCandidates(), expected);
}

TEST_F(WindowLauncherWinTest, UnsetProgramFoldersLeaveOnlyChromeUnderLocalAppData) {
  ScopedEnv x86("ProgramFiles(x86)", std::nullopt);
  ScopedEnv x64("ProgramFiles", "");
  EXPECT_EQ(browserCandidates(), std::vector<std::string>{(folder("local") / kChrome).string()});
}

TEST_F(WindowLauncherWinTest, StartsEdgeFromTheThirtyTwoBitFolderWithTheSevenArguments) {
  m_browser.installAt(folder("x86") / kEdge);
  m_browser.installAt(folder("x64") / kChrome);
  auto process = launchWindow("http://127.0.0.1:9/app/t/", "C:\\data");
  ASSERT_TRUE(process.has_value());
  process->wait();
  std::vector<std::string> record = m_browser.waitForStart();
  ASSERT_FALSE(record.empty());
  EXPECT_EQ(fs::path(record[0]), folder("x86") / kEdge);
  record.erase(record.begin());
  EXPECT_EQ(record, browserArguments("http://127.0.0.1:9/app/t/", "C:\\data"));
}

TEST_F(WindowLauncherWinTest, ChromeWhenEdgeIsMissing) {
  m_browser.installAt(folder("x64") / kChrome);
  auto process = launchWindow("http://127.0.0.1:9/app/t/", "C:\\data");
  ASSERT_TRUE(process.has_value());
  process->wait();
  EXPECT_EQ(fs::path(m_browser.waitForStart().at(0)), folder("x64") / kChrome);
}

TEST_F(WindowLauncherWinTest, ArgumentsWithSpacesQuotesAndBackslashesArriveWhole) {
  m_browser.installAt(folder("x86") / kEdge);
  const std::string url = "http://h/a b\\\" --evil c\\";
  auto process = launchWindow(url, "C:\\my data");
  ASSERT_TRUE(process.has_value());
  process->wait();
  const std::vector<std::string> record = m_browser.waitForStart();
  ASSERT_EQ(record.size(), 8u);
  EXPECT_EQ(record[1], "--app=" + url);
  EXPECT_EQ(record[2], "--user-data-dir=C:\\my data\\Browser");
}

}  // namespace
