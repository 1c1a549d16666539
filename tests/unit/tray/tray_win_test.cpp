// The notification-area icon under Wine (with Xvfb): the icon, what it tells the shell and
// when, its return after "TaskbarCreated", runTray, and what clicks and Quit do to app
// windows, with the test binary standing in for the browser's windows.
#include "tray/tray_win.h"

#include <gtest/gtest.h>
#include <shellapi.h>

#include <cstring>
#include <thread>

#include "recording_tray_host_win.h"
#include "test_util.h"
#include "window_tool_win.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kPageTitle = "Velkora Time Tracker";

class TrayWinTest : public testing::Test {
 protected:
  void TearDown() override {
    icon.reset();
    (void)takeQuitMessage();
  }

  // An icon that tells `host` what it would tell the shell.
  void makeIcon(TrayHost& shell) {
    icon = TrayIcon::create(
        {.snapshot = [this](std::int64_t) { return TraySnapshot{.tip = tooltipText}; },
         .relaunch = [this]() -> std::optional<Process> {
           ++launches;
           return standIns.start(windowTitle);
         }},
        shell);
    ASSERT_NE(icon, nullptr);
  }

  LRESULT click(UINT event) {
    return SendMessageW(icon->window(), kTrayCallbackMessage, 0, MAKELPARAM(event, 1));
  }
  void tick() { SendMessageW(icon->window(), WM_TIMER, 1, 0); }

  StandInWindows standIns;  // declared first: outlives the icon
  RecordingTrayHost host;
  std::unique_ptr<TrayIcon> icon;
  std::string tooltipText = "Velkora Time Tracker: Write docs 0:05";
  std::string windowTitle = kPageTitle;
  int launches = 0;
};

TEST_F(TrayWinTest, IconTooltipAndTaskbarRestartWithTheShell) {
  makeIcon(shellTrayHost());
  EXPECT_EQ(icon->tip(), "Velkora Time Tracker");
  const NotifyIconData& data = icon->notifyData();
  EXPECT_EQ(std::wstring(data.szTip), L"Velkora Time Tracker");
  EXPECT_EQ(data.cbSize, sizeof(NotifyIconData));
  EXPECT_EQ(data.hWnd, icon->window());
  EXPECT_EQ(data.uFlags, 0x87u);
  EXPECT_EQ(data.uVersion, 4u);
  EXPECT_NE(data.hIcon, nullptr);
  EXPECT_TRUE(icon->ownsIconImage());  // made from the embedded image
  ASSERT_TRUE(icon->add());

  tick();
  EXPECT_EQ(icon->tip(), tooltipText);
  EXPECT_EQ(std::wstring(data.szTip), L"Velkora Time Tracker: Write docs 0:05");
  tooltipText = "Velkora Time Tracker: " + std::string(120, 'x');
  tick();
  EXPECT_EQ(std::wstring(data.szTip).size(), 127u);
  EXPECT_EQ(data.szTip[127], L'\0');

  // Explorer restarted: the icon it lost goes back with the tooltip it has.
  NOTIFYICONDATAW lost;
  std::memcpy(&lost, &data, sizeof lost);
  Shell_NotifyIconW(NIM_DELETE, &lost);
  SendMessageW(icon->window(), icon->taskbarCreatedMessage(), 0, 0);
  EXPECT_TRUE(icon->shown());
  EXPECT_EQ(std::wstring(data.szTip).size(), 127u);
}

TEST_F(TrayWinTest, TheShellHearsOfTheTooltipOnlyWhenItChanges) {
  makeIcon(host);
  tick();  // not shown yet: nothing to tell
  EXPECT_TRUE(host.notices.empty());
  ASSERT_TRUE(icon->add());
  EXPECT_EQ(host.messages(), (std::vector<DWORD>{NIM_ADD, NIM_SETVERSION}));
  EXPECT_EQ(host.notices[0].tip, L"Velkora Time Tracker: Write docs 0:05");
  EXPECT_EQ(host.notices[0].window, icon->window());

  host.notices.clear();
  tick();
  tick();
  icon->set({.tip = tooltipText});
  EXPECT_TRUE(host.notices.empty());

  tooltipText = "Velkora Time Tracker: Write docs 0:06";
  tick();
  tick();
  ASSERT_EQ(host.messages(), std::vector<DWORD>{NIM_MODIFY});
  EXPECT_EQ(host.notices[0].tip, L"Velkora Time Tracker: Write docs 0:06");
}

TEST_F(TrayWinTest, TaskbarRestartAddsTheIconAgainWithItsTooltip) {
  makeIcon(host);
  ASSERT_TRUE(icon->add());
  tick();
  host.notices.clear();
  SendMessageW(icon->window(), icon->taskbarCreatedMessage(), 0, 0);
  EXPECT_EQ(host.messages(), (std::vector<DWORD>{NIM_ADD, NIM_SETVERSION}));
  EXPECT_EQ(host.notices[0].tip, L"Velkora Time Tracker: Write docs 0:05");
  EXPECT_TRUE(icon->shown());
}

TEST_F(TrayWinTest, ClosingTheTrayWindowQuitsLikeTheMenu) {
  makeIcon(host);
  ASSERT_TRUE(icon->add());
  host.notices.clear();
  SendMessageW(icon->window(), WM_CLOSE, 0, 0);
  EXPECT_FALSE(icon->shown());
  EXPECT_EQ(host.messages(), std::vector<DWORD>{NIM_DELETE});
  EXPECT_TRUE(IsWindow(icon->window()));  // closed by close(), not by the default handling
  EXPECT_TRUE(takeQuitMessage());
  icon->close();
  EXPECT_EQ(host.messages(), std::vector<DWORD>{NIM_DELETE});  // removed once only
}

TEST_F(TrayWinTest, ClicksOpenOnceThenFocus) {
  makeIcon(host);
  EXPECT_EQ(click(NIN_SELECT), 0);
  EXPECT_EQ(click(WM_LBUTTONDBLCLK), 0);  // the double click's second half: within 2 s
  EXPECT_EQ(launches, 1);
  ASSERT_TRUE(waitPumping([&] { return icon->appWindows().size() == 1; }));

  // Later, with the window there: focused, not opened again; the menu's Open always acts.
  const auto later = std::chrono::steady_clock::now() + 3s;
  icon->open(later);
  EXPECT_EQ(launches, 1);
  icon->command(kOpenCommand, later);
  EXPECT_EQ(launches, 1);
  HWND window = icon->appWindows().front();
  ShowWindow(window, SW_MINIMIZE);
  icon->command(kOpenCommand, later);
  EXPECT_TRUE(waitPumping([&] { return !IsIconic(window); }));  // restored
  EXPECT_EQ(launches, 1);

  // A hidden window does not count: the next open starts a new one.
  ShowWindow(window, SW_HIDE);
  EXPECT_TRUE(icon->appWindows().empty());
  icon->command(kOpenCommand, later + 5s);
  EXPECT_EQ(launches, 2);
}

TEST_F(TrayWinTest, QuitClosesOurWindowsRemovesTheIconAndEndsTheLoop) {
  makeIcon(host);
  HWND foreign = makeBrowserLikeWindow(L"Velkora Time Tracker");  // not ours
  ASSERT_NE(foreign, nullptr);
  ASSERT_TRUE(icon->add());
  icon->open(std::chrono::steady_clock::now());
  icon->command(kOpenCommand, std::chrono::steady_clock::now());  // a second window
  ASSERT_EQ(launches, 2);
  ASSERT_TRUE(waitPumping([&] { return icon->appWindows().size() == 2; }));

  host.notices.clear();
  icon->command(kQuitCommand, std::chrono::steady_clock::now());
  EXPECT_FALSE(icon->shown());
  EXPECT_EQ(host.messages(), std::vector<DWORD>{NIM_DELETE});
  EXPECT_TRUE(takeQuitMessage());
  // The stand-ins close on WM_CLOSE and their processes end; the other window stays.
  EXPECT_TRUE(waitPumping([&] { return standIns.windows().empty(); }));
  EXPECT_TRUE(IsWindowVisible(foreign));
  DestroyWindow(foreign);
  (void)takeQuitMessage();  // its window procedure posts one
}

TEST_F(TrayWinTest, RunTrayReturnsFalseWhenTheShellRefusesTheIcon) {
  host.refuseAdd = true;
  std::optional<Process> firstWindow = standIns.start(kPageTitle);
  ASSERT_TRUE(firstWindow.has_value());
  const std::uint32_t id = firstWindow->id();
  // Were runTray to run its loop anyway, this ends it at once rather than hanging the test.
  PostQuitMessage(0);
  const TrayCallbacks callbacks{.snapshot = [](std::int64_t) { return TraySnapshot{.tip = "t"}; },
                                .relaunch = [&]() -> std::optional<Process> {
                                  ++launches;
                                  return std::nullopt;
                                }};
  EXPECT_FALSE(runTray(callbacks, firstWindow, host));
  EXPECT_EQ(host.messages(), std::vector<DWORD>{NIM_ADD});
  ASSERT_TRUE(firstWindow.has_value());  // left to the caller
  EXPECT_EQ(firstWindow->id(), id);
  EXPECT_EQ(FindWindowW(kTrayWindowClass, nullptr), nullptr);  // the window went
  EXPECT_EQ(launches, 0);
}

TEST_F(TrayWinTest, RunTrayTracksTheFirstWindowUntilQuit) {
  std::optional<Process> firstWindow = standIns.start(kPageTitle);
  ASSERT_TRUE(firstWindow.has_value());
  const std::uint32_t id = firstWindow->id();
  ASSERT_NE(standIns.waitForShownWindow(id), nullptr);
  // Asked to end from outside as soon as the icon is shown.
  host.onNotify = [](DWORD message, const NotifyIconData& data) {
    if (message == NIM_ADD) PostMessageW(data.hWnd, WM_CLOSE, 0, 0);
  };
  const TrayCallbacks callbacks{.snapshot = [](std::int64_t) { return TraySnapshot{.tip = "t"}; },
                                .relaunch = [] { return std::optional<Process>(); }};
  EXPECT_TRUE(runTray(callbacks, firstWindow, host));
  EXPECT_FALSE(firstWindow.has_value());  // taken
  EXPECT_EQ(host.messages(), (std::vector<DWORD>{NIM_ADD, NIM_SETVERSION, NIM_DELETE}));
  // Quit closed the window of the browser it was handed.
  EXPECT_TRUE(waitPumping([&] { return standIns.windowsOf(id).empty(); }));
  EXPECT_EQ(FindWindowW(kTrayWindowClass, nullptr), nullptr);
}

// The hidden window hears the system's power broadcasts, as posted to every top-level window;
// only a resume is told.
TEST_F(TrayWinTest, RunTrayTellsAResumeFromSleep) {
  std::optional<Process> firstWindow;
  int woke = 0;
  const TrayCallbacks callbacks{.snapshot = [](std::int64_t) { return TraySnapshot{.tip = "t"}; },
                                .relaunch = [] { return std::optional<Process>(); },
                                .woke = [&woke] { ++woke; }};
  host.onNotify = [](DWORD message, const NotifyIconData& data) {
    if (message != NIM_ADD) return;
    for (const WPARAM event : {WPARAM{PBT_APMSUSPEND}, WPARAM{PBT_APMPOWERSTATUSCHANGE},
                               WPARAM{PBT_APMRESUMEAUTOMATIC}, WPARAM{PBT_APMRESUMESUSPEND}}) {
      PostMessageW(data.hWnd, WM_POWERBROADCAST, event, 0);
    }
    PostMessageW(data.hWnd, WM_CLOSE, 0, 0);
  };
  EXPECT_TRUE(runTray(callbacks, firstWindow, host));
  EXPECT_EQ(woke, 1);
}

TEST_F(TrayWinTest, RunTrayShowsTheFirstTextAndEachNewSnapshotWithoutWaitingForATick) {
  std::optional<Process> firstWindow;
  std::string text = "Velkora Time Tracker: no timer running";
  TrayCallbacks::Changed changed;
  bool watching = false;
  const TrayCallbacks callbacks{
      .snapshot = [&](std::int64_t) { return TraySnapshot{.tip = text}; },
      .relaunch = [] { return std::optional<Process>(); },
      .watch =
          [&](TrayCallbacks::Changed next) {
            changed = std::move(next);
            watching = static_cast<bool>(changed);
          },
  };
  // The first text arrives at once; a new snapshot is then told, as the controller would
  // from a worker, and the tray is asked to end once the shell has the new text.
  host.onNotify = [&](DWORD message, const NotifyIconData& data) {
    if (message != NIM_MODIFY) return;
    if (std::wstring(data.szTip) == L"Velkora Time Tracker: no timer running") {
      text = "Velkora Time Tracker: Write docs 0:00";
      std::thread([&changed] { changed(); }).join();
    } else {
      PostMessageW(data.hWnd, WM_CLOSE, 0, 0);
    }
  };
  EXPECT_TRUE(runTray(callbacks, firstWindow, host));
  std::vector<std::wstring> tips;
  for (const auto& notice : host.notices) {
    if (notice.message == NIM_MODIFY) tips.push_back(notice.tip);
  }
  EXPECT_EQ(tips, (std::vector<std::wstring>{L"Velkora Time Tracker: no timer running",
                                             L"Velkora Time Tracker: Write docs 0:00"}));
  EXPECT_FALSE(watching);  // no longer told once it has ended
}

}  // namespace
