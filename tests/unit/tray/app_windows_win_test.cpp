// Which windows count as this program's app windows, and that browsers are forgotten once
// they end, with the test binary standing in for browsers.
#include "tray/app_windows_win.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "window_tool_win.h"

namespace {

TEST(AppWindowsWinTest, OnlyVisibleWindowsOfOurBrowsersShowingThePage) {
  struct Case {
    const char* name;
    const char* title;
    bool tracked;
    bool hidden;
    bool counts;
  };
  const Case cases[] = {
      {"ours", "Velkora Time Tracker", true, false, true},
      {"ours, a longer title", "Velkora Time Tracker - Today", true, false, true},
      {"ours, another page", "Something else", true, false, false},
      {"ours, hidden", "Velkora Time Tracker", true, true, false},
      {"a browser we did not start", "Velkora Time Tracker", false, false, false},
  };
  StandInWindows standIns;
  std::vector<Process> processes;  // started together: each takes a while to show its window
  for (const Case& c : cases) {
    std::optional<Process> process = standIns.start(c.title);
    ASSERT_TRUE(process.has_value());
    processes.push_back(std::move(*process));
  }
  TrackedBrowsers browsers;
  std::vector<HWND> expected;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::uint32_t id = processes[i].id();
    HWND window = standIns.waitForShownWindow(id);
    ASSERT_NE(window, nullptr);
    if (c.hidden) ShowWindow(window, SW_HIDE);
    if (c.tracked) browsers.track(std::move(processes[i]));
    if (c.counts) expected.push_back(window);
  }
  // Right class and title, in a process that is not a browser we started (this one).
  HWND foreign = makeBrowserLikeWindow(L"Velkora Time Tracker");
  ASSERT_NE(foreign, nullptr);

  std::vector<HWND> found = appWindows(browsers);
  std::ranges::sort(found);
  std::ranges::sort(expected);
  EXPECT_EQ(found, expected);

  // Closing ours leaves the others alone.
  closeAppWindows(browsers);
  EXPECT_TRUE(waitPumping([&] {
    return std::ranges::none_of(expected, [](HWND window) { return IsWindow(window); });
  }));
  EXPECT_EQ(standIns.windows().size(), 3u);  // another page, hidden, not ours
  EXPECT_TRUE(IsWindowVisible(foreign));
  DestroyWindow(foreign);
  pumpMessages();
  (void)takeQuitMessage();  // its window procedure posts one
}

TEST(AppWindowsWinTest, BrowsersThatEndedAreForgotten) {
  StandInWindows standIns;
  TrackedBrowsers browsers;
  browsers.track(std::nullopt);
  browsers.track(Process(-1));  // no process behind it
  EXPECT_EQ(browsers.size(), 0u);

  std::optional<Process> first = standIns.start("Velkora Time Tracker");
  std::optional<Process> second = standIns.start("Velkora Time Tracker");
  ASSERT_TRUE(first.has_value() && second.has_value());
  const std::uint32_t firstId = first->id();
  browsers.track(std::move(first));
  browsers.track(std::move(second));
  ASSERT_TRUE(waitPumping([&] { return appWindows(browsers).size() == 2; }));
  EXPECT_EQ(browsers.size(), 2u);

  PostMessageW(standIns.windowsOf(firstId).front(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(waitPumping([&] {
    (void)appWindows(browsers);
    return browsers.size() == 1;
  }));
  EXPECT_EQ(appWindows(browsers).size(), 1u);
}

}  // namespace
