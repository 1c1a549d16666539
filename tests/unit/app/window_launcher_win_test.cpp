#include <gtest/gtest.h>

#include <fstream>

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

  // A launch whose fallback records the URLs it is handed instead of opening them.
  std::optional<Process> launch(const std::string& pageUrl, const std::string& dataDir) {
    // The callback writes to the fixture, so URLs from several launches in one test add up until
    // the list is cleared.
    return launchWindow(pageUrl, dataDir, [this](const std::string& url) -> Status {
      m_openedElsewhere.push_back(url);
      return {};
    });
  }

  std::vector<std::string> m_openedElsewhere;

  TempDir m_dir;
  StandInBrowser m_browser{m_dir};
  // These initializers call folder(), which reads m_dir, so m_dir has to be declared above them.
  ScopedEnv m_x86{"ProgramFiles(x86)", folder("x86").string()};
  ScopedEnv m_x64{"ProgramFiles", folder("x64").string()};
  ScopedEnv m_local{"LOCALAPPDATA", folder("local").string()};
};

TEST_F(WindowLauncherWinTest, FiveCandidatesEdgeFirst) {
  // Nothing is installed here, so the list names places to try, not programs that exist. Edge is
  // looked for in the 32-bit folder first, Chrome in the 64-bit one first.
  const std::vector<std::string> expected = {
      (folder("x86") / kEdge).string(),     (folder("x64") / kEdge).string(),
      (folder("x64") / kChrome).string(),   (folder("x86") / kChrome).string(),
      (folder("local") / kChrome).string(),
  };
  EXPECT_EQ(browserCandidates(), expected);
}

TEST_F(WindowLauncherWinTest, UnsetProgramFoldersLeaveOnlyChromeUnderLocalAppData) {
  // These override the fixture's values until the test body ends; without the two program folders,
  // four of the five candidates drop out.
  ScopedEnv x86("ProgramFiles(x86)", std::nullopt);
  ScopedEnv x64("ProgramFiles", "");
  EXPECT_EQ(browserCandidates(), std::vector<std::string>{(folder("local") / kChrome).string()});
}

TEST_F(WindowLauncherWinTest, StartsEdgeFromTheThirtyTwoBitFolderWithTheSevenArguments) {
  m_browser.installAt(folder("x86") / kEdge);
  m_browser.installAt(folder("x64") / kChrome);
  auto process = launch("http://127.0.0.1:9/app/t/", "C:\\data");
  ASSERT_TRUE(process.has_value());
  process->wait();
  EXPECT_TRUE(m_openedElsewhere.empty());
  std::vector<std::string> record = m_browser.waitForStart();
  ASSERT_FALSE(record.empty());
  // Compared as paths, so that the kind of slash makes no difference.
  EXPECT_EQ(fs::path(record[0]), folder("x86") / kEdge);
  record.erase(record.begin());
  EXPECT_EQ(record, browserArguments("http://127.0.0.1:9/app/t/", "C:\\data"));
}

TEST_F(WindowLauncherWinTest, ChromeWhenEdgeIsMissing) {
  m_browser.installAt(folder("x64") / kChrome);
  auto process = launch("http://127.0.0.1:9/app/t/", "C:\\data");
  ASSERT_TRUE(process.has_value());
  process->wait();
  EXPECT_EQ(fs::path(m_browser.waitForStart().at(0)), folder("x64") / kChrome);
}

TEST_F(WindowLauncherWinTest, ArgumentsWithSpacesQuotesAndBackslashesArriveWhole) {
  m_browser.installAt(folder("x86") / kEdge);
  // Windows hands a program one command-line string, which is split again on arrival. The spaces,
  // the backslash before a quote and the backslash at the end each break a simple wrapping in
  // quotes.
  const std::string url = "http://h/a b\\\" --evil c\\";
  auto process = launch(url, "C:\\my data");
  ASSERT_TRUE(process.has_value());
  process->wait();
  const std::vector<std::string> record = m_browser.waitForStart();
  // The program and its seven arguments; a badly quoted URL would be split and change the count.
  ASSERT_EQ(record.size(), 8u);
  EXPECT_EQ(record[1], "--app=" + url);
  EXPECT_EQ(record[2], "--user-data-dir=C:\\my data\\Browser");
}

TEST_F(WindowLauncherWinTest, BrowsersThatFailToStartArePassedOverThenTheDefaultBrowser) {
  // kBroken puts a text file under the program's name, so the candidate exists but cannot start;
  // kNothing leaves the place empty.
  enum class Install { kNothing, kProgram, kBroken };
  struct Case {
    const char* name;
    Install x86Edge;
    Install x64Edge;
    Install x64Chrome;
    fs::path started;  // under the case's folder; empty: none starts
  };
  const Case cases[] = {
      {"Edge that fails gives way to the other Edge", Install::kBroken, Install::kProgram,
       Install::kProgram, fs::path("x64") / kEdge},
      {"both Edges fail: Chrome", Install::kBroken, Install::kBroken, Install::kProgram,
       fs::path("x64") / kChrome},
      {"every browser fails: the default browser", Install::kBroken, Install::kBroken,
       Install::kBroken, fs::path()},
      {"no browser at all: the default browser", Install::kNothing, Install::kNothing,
       Install::kNothing, fs::path()},
  };
  const std::string url = "http://127.0.0.1:9/app/t/";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder and environment for each case, since programs left by an earlier case would
    // still be found.
    TempDir dir;
    StandInBrowser browser(dir);
    ScopedEnv x86("ProgramFiles(x86)", (dir.path() / "x86").string());
    ScopedEnv x64("ProgramFiles", (dir.path() / "x64").string());
    ScopedEnv local("LOCALAPPDATA", (dir.path() / "local").string());
    const std::pair<Install, fs::path> installs[] = {
        {c.x86Edge, dir.path() / "x86" / kEdge},
        {c.x64Edge, dir.path() / "x64" / kEdge},
        {c.x64Chrome, dir.path() / "x64" / kChrome},
    };
    for (const auto& [install, path] : installs) {
      if (install == Install::kProgram) browser.installAt(path);
      if (install == Install::kBroken) {
        // Opening the file does not create its missing parent folders.
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "not a program";
      }
    }
    // The list belongs to the fixture: without this, the third case's URL would still be there in
    // the fourth, which expects exactly one.
    m_openedElsewhere.clear();

    auto process = launch(url, "C:\\data");
    if (c.started.empty()) {
      EXPECT_FALSE(process.has_value());
      EXPECT_EQ(m_openedElsewhere, std::vector<std::string>{url});
      EXPECT_FALSE(browser.started());
      continue;
    }
    ASSERT_TRUE(process.has_value());
    process->wait();
    EXPECT_TRUE(m_openedElsewhere.empty());
    EXPECT_EQ(fs::path(browser.waitForStart().at(0)), dir.path() / c.started);
  }
}

}  // namespace
