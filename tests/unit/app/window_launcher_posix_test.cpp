#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "app/window_launcher.h"
#include "stand_in.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;

class WindowLauncherPosixTest : public testing::Test {
 protected:
  fs::path bin(const std::string& folder, const std::string& name) {
    return m_dir.path() / folder / name;
  }
  void usePath(const std::string& folders) { m_path.emplace("PATH", folders); }

  TempDir m_dir;
  StandInBrowser m_browser{m_dir};
  std::optional<ScopedEnv> m_path;
};

TEST_F(WindowLauncherPosixTest, CandidatesInOrderFromPath) {
  for (const char* name : {"chromium-browser", "google-chrome", "microsoft-edge"}) {
    m_browser.installAt(bin("b", name));
  }
  m_browser.installAt(bin("a", "chromium"));
  // The browser's name ranks before its folder: chromium in "a" comes third although "a" is first
  // in PATH. The relative entry adds no candidate.
  usePath((m_dir.path() / "a").string() + ":relative:" + (m_dir.path() / "b").string());
  const std::vector<std::string> expected = {
      bin("b", "microsoft-edge").string(), bin("b", "google-chrome").string(),
      bin("a", "chromium").string(), bin("b", "chromium-browser").string()};
  EXPECT_EQ(browserCandidates(), expected);
}

TEST_F(WindowLauncherPosixTest, StartsTheFirstBrowserWithTheSevenArguments) {
  m_browser.installAt(bin("b", "microsoft-edge"));
  m_browser.installAt(bin("b", "google-chrome"));
  usePath((m_dir.path() / "b").string());
  auto process = launchWindow("http://127.0.0.1:9/app/t/", "/data");
  ASSERT_TRUE(process.has_value());
  process->wait();
  std::vector<std::string> expected = {bin("b", "microsoft-edge").string()};
  for (auto& arg : browserArguments("http://127.0.0.1:9/app/t/", "/data")) expected.push_back(arg);
  EXPECT_EQ(m_browser.waitForStart(), expected);
}

TEST_F(WindowLauncherPosixTest, BrowserThatFailsToStartIsPassedOver) {
  // The empty folder name puts this file directly in the temporary folder, which comes first in
  // PATH, so Edge is tried before Chrome.
  std::ofstream(bin("", "microsoft-edge")) << "not a program";  // present, not executable
  m_browser.installAt(bin("b", "google-chrome"));
  usePath(m_dir.path().string() + ":" + (m_dir.path() / "b").string());
  auto process = launchWindow("http://127.0.0.1:9/app/t/", "/data");
  ASSERT_TRUE(process.has_value());
  process->wait();
  EXPECT_EQ(m_browser.waitForStart().at(0), bin("b", "google-chrome").string());
}

TEST_F(WindowLauncherPosixTest, NoBrowserHandsTheUrlToTheSystemOpener) {
  m_browser.installAt(bin("b", "xdg-open"));
  usePath((m_dir.path() / "b").string());
  // No value comes back even though the opener runs: a process is returned only for a browser.
  EXPECT_FALSE(launchWindow("http://127.0.0.1:9/app/t/", "/data").has_value());
  const std::vector<std::string> expected = {bin("b", "xdg-open").string(),
                                             "http://127.0.0.1:9/app/t/"};
  EXPECT_EQ(m_browser.waitForStart(), expected);
}

TEST_F(WindowLauncherPosixTest, NothingToStartAtAll) {
  usePath(m_dir.path().string());
  EXPECT_FALSE(launchWindow("http://127.0.0.1:9/app/t/", "/data").has_value());
  EXPECT_FALSE(openExternal("https://velkora.com/").has_value());
}

TEST_F(WindowLauncherPosixTest, OpenExternalPassesTheUrlAsOneArgument) {
  m_browser.installAt(bin("b", "xdg-open"));
  usePath((m_dir.path() / "b").string());
  // A shell would act on the semicolon, "$(" and "&"; one unchanged argument shows that none
  // interprets the URL.
  const std::string url = "https://velkora.com/a%20b;$(touch%20x)&c";
  EXPECT_TRUE(openExternal(url).has_value());
  const std::vector<std::string> expected = {bin("b", "xdg-open").string(), url};
  EXPECT_EQ(m_browser.waitForStart(), expected);
}

}  // namespace
