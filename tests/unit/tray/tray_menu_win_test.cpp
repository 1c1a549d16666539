// The icon's context menu, read through a host that records it instead of showing it: where
// it opens, what it holds, how it is tracked, and what each choice does.
#include <gtest/gtest.h>

#include "recording_tray_host_win.h"
#include "tray/tray_win.h"
#include "window_tool_win.h"

namespace {

using Item = RecordingTrayHost::MenuItem;

class TrayMenuWinTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(makeIcon()); }

  void TearDown() override {
    icon.reset();
    (void)takeQuitMessage();
  }

  // A shown icon whose tooltip is tooltipText.
  void makeIcon() {
    icon = TrayIcon::create([this](std::int64_t) { return tooltipText; },
                            [this]() -> std::optional<Process> {
                              ++launches;
                              return std::nullopt;
                            },
                            host);
    ASSERT_NE(icon, nullptr);
    ASSERT_TRUE(icon->add());
    SendMessageW(icon->window(), WM_TIMER, 1, 0);  // takes tooltipText
  }

  // A right click on the icon at screen point (x, y), as the shell reports it.
  void rightClick(int x, int y) {
    const WPARAM point = MAKEWPARAM(static_cast<WORD>(x), static_cast<WORD>(y));
    SendMessageW(icon->window(), kTrayCallbackMessage, point, MAKELPARAM(WM_CONTEXTMENU, 1));
  }

  RecordingTrayHost host;
  std::unique_ptr<TrayIcon> icon;
  std::string tooltipText = "Velkora Time Tracker: Write docs & review 0:05";
  int launches = 0;
};

TEST_F(TrayMenuWinTest, OpensWhereTheShellSaysOnAnyMonitor) {
  struct Case {
    int x;
    int y;
  };
  // Monitors left of and above the primary one have negative coordinates.
  const Case cases[] = {{-300, -40}, {-1, -1},     {-1920, 200},   {800, -1080},
                        {0, 0},      {1919, 1079}, {-32768, 32767}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    host.menus.clear();
    rightClick(c.x, c.y);
    ASSERT_EQ(host.menus.size(), 1u);
    EXPECT_EQ(host.menus[0].x, c.x);
    EXPECT_EQ(host.menus[0].y, c.y);
  }
}

TEST_F(TrayMenuWinTest, StatusLineSeparatorOpenAndQuitWithOpenTheDefault) {
  rightClick(100, 200);
  ASSERT_EQ(host.menus.size(), 1u);
  const RecordingTrayHost::ShownMenu& menu = host.menus[0];
  const std::vector<Item> expected = {
      {0, L"Write docs && review 0:05", false, true},
      {0, L"", true, false},
      {kOpenCommand, L"Open Time Tracker", false, false},
      {kQuitCommand, L"Quit", false, false},
  };
  EXPECT_EQ(menu.items, expected);
  EXPECT_EQ(menu.defaultId, kOpenCommand);
  EXPECT_EQ(menu.flags, static_cast<UINT>(TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON));
  EXPECT_EQ(menu.owner, icon->window());
}

TEST_F(TrayMenuWinTest, NoStatusLineWithoutATimerInTheTooltip) {
  tooltipText = "Velkora Time Tracker";
  SendMessageW(icon->window(), WM_TIMER, 1, 0);
  rightClick(100, 200);
  ASSERT_EQ(host.menus.size(), 1u);
  const std::vector<Item> expected = {
      {kOpenCommand, L"Open Time Tracker", false, false},
      {kQuitCommand, L"Quit", false, false},
  };
  EXPECT_EQ(host.menus[0].items, expected);
  EXPECT_EQ(host.menus[0].defaultId, kOpenCommand);
}

TEST_F(TrayMenuWinTest, TheChoiceIsCarriedOut) {
  struct Case {
    const char* name;
    UINT choice;
    int launches;  // after two menus in a row
    bool quits;
  };
  const Case cases[] = {
      {"dismissed", 0, 0, false},
      {"open, each time, however close together", kOpenCommand, 2, false},
      {"quit", kQuitCommand, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    icon.reset();
    ASSERT_NO_FATAL_FAILURE(makeIcon());
    host.notices.clear();
    launches = 0;
    host.choice = c.choice;
    rightClick(10, 10);
    rightClick(10, 10);
    EXPECT_EQ(launches, c.launches);
    EXPECT_EQ(takeQuitMessage(), c.quits);
    EXPECT_EQ(icon->shown(), !c.quits);
    if (c.quits) {
      EXPECT_EQ(host.messages(), std::vector<DWORD>{NIM_DELETE});
    }
  }
}

}  // namespace
