// The notification-area icon under Wine (with Xvfb): the icon, its tooltip on timer ticks,
// its return after "TaskbarCreated", and what clicks and Quit do to app windows, with the
// test binary standing in for the browser's windows.
#include "tray/tray_win.h"

#include <gtest/gtest.h>
#include <shellapi.h>

#include <algorithm>
#include <thread>

#include "test_util.h"
#include "window_tool_win.h"

namespace {

using namespace std::chrono_literals;

// Handles the messages queued for this thread's windows.
void pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));  // keep it for the test to see
      return;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

bool quitPosted() {
  MSG message;
  return PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
}

template <typename Check>
bool waitUntil(Check check) {
  for (int i = 0; i < 400; ++i) {
    pump();
    if (check()) return true;
    std::this_thread::sleep_for(25ms);
  }
  return false;
}

class TrayWinTest : public testing::Test {
 protected:
  void SetUp() override {
    icon = TrayIcon::create([this](std::int64_t) { return tooltipText; },
                            [this]() -> std::optional<Process> {
                              ++launches;
                              ScopedEnv window("VELKORA_STAND_IN_WINDOW", windowTitle);
                              auto started = startProcess(testBinaryPath().string(), {});
                              if (!started.has_value()) return std::nullopt;
                              standIns.push_back(started->id());
                              return std::move(*started);
                            });
    ASSERT_NE(icon, nullptr);
  }

  void TearDown() override {
    for (HWND window : standInWindows()) PostMessageW(window, WM_CLOSE, 0, 0);
    icon.reset();
    (void)quitPosted();
  }

  // The windows of the stand-ins this test started, shown or hidden.
  std::vector<HWND> standInWindows() {
    std::vector<HWND> found;
    for (HWND window = FindWindowExW(nullptr, nullptr, L"Chrome_WidgetWin_1", nullptr);
         window != nullptr;
         window = FindWindowExW(nullptr, window, L"Chrome_WidgetWin_1", nullptr)) {
      DWORD id = 0;
      GetWindowThreadProcessId(window, &id);
      if (std::ranges::find(standIns, id) != standIns.end()) found.push_back(window);
    }
    return found;
  }

  LRESULT click(UINT event) {
    return SendMessageW(icon->hwnd, kTrayCallbackMessage, 0, MAKELPARAM(event, 1));
  }

  std::unique_ptr<TrayIcon> icon;
  std::string tooltipText = "Velkora Time Tracker: Write docs 0:05";
  std::string windowTitle = "Velkora Time Tracker";
  int launches = 0;
  std::vector<DWORD> standIns;  // process ids of the stand-in windows started
};

TEST_F(TrayWinTest, IconTooltipAndTaskbarRestart) {
  EXPECT_EQ(icon->tip, "Velkora Time Tracker");
  EXPECT_EQ(std::wstring(icon->data.szTip), L"Velkora Time Tracker");
  EXPECT_EQ(icon->data.cbSize, sizeof(NotifyIconData));
  EXPECT_EQ(icon->data.uFlags, 0x87u);
  EXPECT_EQ(icon->data.uVersion, 4u);
  EXPECT_NE(icon->data.hIcon, nullptr);
  EXPECT_TRUE(icon->ownIcon);  // made from the embedded image
  ASSERT_TRUE(icon->add());

  SendMessageW(icon->hwnd, WM_TIMER, 1, 0);
  EXPECT_EQ(icon->tip, tooltipText);
  EXPECT_EQ(std::wstring(icon->data.szTip), L"Velkora Time Tracker: Write docs 0:05");
  tooltipText = "Velkora Time Tracker: " + std::string(120, 'x');
  SendMessageW(icon->hwnd, WM_TIMER, 1, 0);
  EXPECT_EQ(std::wstring(icon->data.szTip).size(), 127u);
  EXPECT_EQ(icon->data.szTip[127], L'\0');

  // Explorer restarted: the icon it lost goes back with the tooltip it has.
  Shell_NotifyIconW(NIM_DELETE, reinterpret_cast<NOTIFYICONDATAW*>(&icon->data));
  SendMessageW(icon->hwnd, icon->taskbarCreated, 0, 0);
  EXPECT_TRUE(icon->added);
  EXPECT_EQ(std::wstring(icon->data.szTip).size(), 127u);
}

TEST_F(TrayWinTest, ClicksOpenOnceThenFocus) {
  EXPECT_EQ(click(NIN_SELECT), 0);
  EXPECT_EQ(click(WM_LBUTTONDBLCLK), 0);  // the double click's second half: within 2 s
  EXPECT_EQ(launches, 1);
  ASSERT_TRUE(waitUntil([&] { return icon->appWindows().size() == 1; }));

  // Later, with the window there: focused, not opened again; the menu's Open always acts.
  const auto later = std::chrono::steady_clock::now() + 3s;
  icon->open(later);
  EXPECT_EQ(launches, 1);
  icon->command(1, later);
  EXPECT_EQ(launches, 1);
  HWND window = icon->appWindows().front();
  ShowWindow(window, SW_MINIMIZE);
  icon->command(1, later);
  EXPECT_FALSE(IsIconic(window));  // restored
  EXPECT_EQ(launches, 1);

  // A hidden window does not count: the next open starts a new one.
  ShowWindow(window, SW_HIDE);
  EXPECT_TRUE(icon->appWindows().empty());
  icon->command(1, later + 5s);
  EXPECT_EQ(launches, 2);
}

TEST_F(TrayWinTest, OnlyOurBrowsersWindowsAreTouched) {
  // Right class and title, but this process was not started by the icon.
  HWND foreign = static_cast<HWND>(makeBrowserLikeWindow(L"Velkora Time Tracker"));
  ASSERT_NE(foreign, nullptr);
  // Ours, with a title that is not the page's.
  windowTitle = "Something else";
  icon->open(std::chrono::steady_clock::now());
  ASSERT_EQ(launches, 1);
  std::this_thread::sleep_for(500ms);
  pump();
  EXPECT_TRUE(icon->appWindows().empty());

  icon->command(2, std::chrono::steady_clock::now());
  pump();
  EXPECT_TRUE(IsWindow(foreign));
  EXPECT_TRUE(IsWindowVisible(foreign));
  DestroyWindow(foreign);
  EXPECT_TRUE(quitPosted());
}

TEST_F(TrayWinTest, QuitClosesOurWindowsRemovesTheIconAndEndsTheLoop) {
  ASSERT_TRUE(icon->add());
  icon->open(std::chrono::steady_clock::now());
  icon->command(1, std::chrono::steady_clock::now());  // a second window
  ASSERT_EQ(launches, 2);
  ASSERT_TRUE(waitUntil([&] { return icon->appWindows().size() == 2; }));

  icon->command(2, std::chrono::steady_clock::now());
  EXPECT_FALSE(icon->added);
  EXPECT_TRUE(quitPosted());
  // The stand-ins close on WM_CLOSE and their processes end.
  EXPECT_TRUE(waitUntil([&] { return standInWindows().empty(); }));
}

TEST_F(TrayWinTest, ClosingTheTrayWindowQuitsLikeTheMenu) {
  ASSERT_TRUE(icon->add());
  SendMessageW(icon->hwnd, WM_CLOSE, 0, 0);
  EXPECT_FALSE(icon->added);
  EXPECT_TRUE(IsWindow(icon->hwnd));  // closed by close(), not by the default handling
  EXPECT_TRUE(quitPosted());
}

TEST(TrayWinTextTest, Utf16Copies) {
  EXPECT_EQ(utf16Ptr("Velkora \u00e9\U0001F600"),
            std::optional<std::wstring>(L"Velkora \u00e9\U0001F600"));
  EXPECT_EQ(utf16Ptr(std::string("a\0b", 3)), std::nullopt);
}

}  // namespace
