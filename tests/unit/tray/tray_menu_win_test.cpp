// The icon's context menu, read through a host that records it instead of showing it: where
// it opens, what it holds, how it is tracked, and what each choice does.
#include <gtest/gtest.h>

#include "recording_tray_host_win.h"
#include "tray/tray_win.h"
#include "window_tool_win.h"

namespace {

using Item = RecordingTrayHost::MenuItem;

// Each test gets a new icon wired to a recording host. SendMessageW to a window of the same thread
// returns only after the window procedure has handled the message, so a test can check the host's
// records right after tick() or rightClick(). The icon sees an edit to `current` only at the next
// tick().
class TrayMenuWinTest : public testing::Test {
 protected:
  // An ASSERT inside makeIcon() returns only from makeIcon(). This wrapper passes the failure on,
  // so the test body does not run with a null icon.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(makeIcon()); }

  // The callbacks capture `this` and use members declared after `icon`, which are destroyed before
  // it, so the icon has to go here while they still exist. A quit message left in the thread's
  // queue would be found by the next test.
  void TearDown() override {
    icon.reset();
    (void)takeQuitMessage();
  }

  // A shown icon whose snapshot is `current`.
  void makeIcon() {
    icon = TrayIcon::create({.snapshot = [this](std::int64_t) { return current; },
                             .relaunch = [this]() -> std::optional<Process> {
                               // Counts the launch but hands back no process, so there is no
                               // browser to raise and a second Open has to launch again.
                               ++launches;
                               return std::nullopt;
                             },
                             .act =
                                 [this](TrayCommand command, const TraySnapshot& shown) {
                                   // Keeps the shared pointer itself, not a copy of the status, so
                                   // a test can check that the very object it showed was handed
                                   // on.
                                   acts.emplace_back(command, shown.timer);
                                   current.busy = true;  // as the program's would say
                                 }},
                            host);
    ASSERT_NE(icon, nullptr);
    ASSERT_TRUE(icon->add());
    tick();  // takes `current`
  }
  // Sent directly rather than waited for, so the refresh has happened when this returns.
  void tick() { SendMessageW(icon->window(), WM_TIMER, 1, 0); }
  // Replaces the whole snapshot, so `busy` and the failure fields fall back to their defaults as
  // well.
  void show(std::string tip, TimerStatus timer) {
    current = {.tip = std::move(tip),
               .timer = std::make_shared<const TimerStatus>(std::move(timer))};
    tick();
  }

  // A right click on the icon at screen point (x, y), as the shell reports it.
  void rightClick(int x, int y) {
    // Each coordinate is cut to 16 bits and has to be sign-extended by the reader: -300 travels as
    // 0xFED4, which read as unsigned would be 65236.
    const WPARAM point = MAKEWPARAM(static_cast<WORD>(x), static_cast<WORD>(y));
    // The event is in the low word of lParam and the icon's id, 1, in the high word. The position
    // comes in wParam.
    SendMessageW(icon->window(), kTrayCallbackMessage, point, MAKELPARAM(WM_CONTEXTMENU, 1));
  }

  RecordingTrayHost host;
  std::unique_ptr<TrayIcon> icon;
  TraySnapshot current{.tip = "Velkora Time Tracker: Write docs & review 0:05"};
  int launches = 0;
  std::vector<std::pair<TrayCommand, std::shared_ptr<const TimerStatus>>> acts;
};

// The pair (-1, -1) packs into a word with every one of its 32 bits set, which must still count as
// a position. (-32768, 32767) are the two ends of what 16 signed bits hold.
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
  // The status line is the tooltip without the product name and colon. Its '&' is doubled because
  // a Windows menu takes a single one as an access key mark. The status and the separator have id
  // 0, the same value the host returns for a dismissed menu, so neither can be mistaken for a
  // command.
  const std::vector<Item> expected = {
      {0, L"Write docs && review 0:05", false, true},
      {0, L"", true, false},
      {kOpenCommand, L"Open Time Tracker", false, false},
      {kQuitCommand, L"Quit", false, false},
  };
  EXPECT_EQ(menu.items, expected);
  EXPECT_EQ(menu.defaultId, kOpenCommand);
  // TPM_RETURNCMD makes the choice the call's return value, and TPM_NONOTIFY keeps the menu from
  // also sending it to the owner as a message.
  EXPECT_EQ(menu.flags, static_cast<UINT>(TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON));
  EXPECT_EQ(menu.owner, icon->window());
}

// With no status there is no separator either, so the menu does not begin with a line.
TEST_F(TrayMenuWinTest, NoStatusLineWithoutATimerInTheTooltip) {
  current.tip = "Velkora Time Tracker";
  tick();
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
    // Quit ends a tray for good, so each case needs a new icon. The old one is destroyed before
    // the next is created, and the notices are cleared afterwards because adding the icon records
    // some.
    icon.reset();
    ASSERT_NO_FATAL_FAILURE(makeIcon());
    host.notices.clear();
    launches = 0;
    host.choice = c.choice;
    rightClick(10, 10);
    rightClick(10, 10);
    EXPECT_EQ(launches, c.launches);
    // This also takes the message off the queue, so a quit in one case is not seen by a later one.
    EXPECT_EQ(takeQuitMessage(), c.quits);
    EXPECT_EQ(icon->shown(), !c.quits);
    if (c.quits) {
      // Two clicks chose Quit, yet the icon is removed once.
      EXPECT_EQ(host.messages(), std::vector<DWORD>{NIM_DELETE});
    }
  }
}

TEST_F(TrayMenuWinTest, StopWhileATimerRunsContinueWhileNoneAndNeitherWhileACommandWaits) {
  const std::vector<Item> openQuit = {{kOpenCommand, L"Open Time Tracker", false, false},
                                      {kQuitCommand, L"Quit", false, false}};
  // Puts a case's own items before Open and Quit, which end each of these menus.
  const auto with = [&](std::vector<Item> first) {
    first.insert(first.end(), openQuit.begin(), openQuit.end());
    return first;
  };
  TimerStatus running{.state = TrayState::kRunning, .accountId = "w-1", .sessionId = "s-1"};
  TimerStatus idle{.state = TrayState::kIdle,
                   .accountId = "w-1",
                   .recent = TimerWork{"p-1", "", "Tom & Jerry", "Tom & Jerry"}};
  // Differs from `idle` only in `waiting`, so the missing Continue and the extra disabled line
  // both come from that flag.
  TimerStatus waiting = idle;
  waiting.waiting = true;
  struct Case {
    const char* name;
    const char* tip;
    TimerStatus timer;
    std::vector<Item> items;
  };
  const Case cases[] = {
      {"running", "Velkora Time Tracker: Write docs 0:05", running,
       with({{0, L"Write docs 0:05", false, true},
             {0, L"", true, false},
             {kStopCommand, L"Stop timer", false, false}})},
      {"idle with recent work", "Velkora Time Tracker: no timer running", idle,
       with({{0, L"no timer running", false, true},
             {0, L"", true, false},
             {kContinueCommand, L"Continue: Tom && Jerry", false, false}})},
      {"a command waits", "Velkora Time Tracker: no timer running", waiting,
       with({{0, L"no timer running", false, true},
             {0, L"Your last timer action has not reached Velkora yet.", false, true},
             {0, L"", true, false}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show(c.tip, c.timer);
    host.menus.clear();
    rightClick(10, 10);
    ASSERT_EQ(host.menus.size(), 1u);
    EXPECT_EQ(host.menus[0].items, c.items);
    EXPECT_EQ(host.menus[0].defaultId, kOpenCommand);
  }
}

TEST_F(TrayMenuWinTest, AStopChosenIsHandedOnOnceAndAFailureIsABalloon) {
  const auto timer = std::make_shared<const TimerStatus>(
      TimerStatus{.state = TrayState::kRunning, .accountId = "w-1", .sessionId = "s-1"});
  current = {.tip = "Velkora Time Tracker: Write docs 0:05", .timer = timer};
  tick();
  host.choice = kStopCommand;
  rightClick(10, 10);
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_EQ(acts[0].first, TrayCommand::kStop);
  EXPECT_EQ(acts[0].second, timer);
  // While it is under way the menu offers no Stop, and a click from a menu shown before
  // hands on nothing.
  tick();
  // The host still answers with kStopCommand although the menu no longer lists it, which is how a
  // choice from an outdated menu looks to the icon.
  rightClick(10, 10);
  EXPECT_EQ(acts.size(), 1u);
  const std::vector<Item> busy = {{0, L"Write docs 0:05", false, true},
                                  {0, L"", true, false},
                                  {kOpenCommand, L"Open Time Tracker", false, false},
                                  {kQuitCommand, L"Quit", false, false}};
  EXPECT_EQ(host.menus.back().items, busy);
  EXPECT_FALSE(takeQuitMessage());

  // It failed: a balloon with the error's text, once, and the tooltip is left as it was.
  host.notices.clear();
  current.busy = false;
  // The count going from 0 to 1 announces the failure. The second tick brings the same count, so
  // it must not raise another balloon.
  current.failures = 1;
  current.failure = "This timer was already stopped or changed on another device.";
  tick();
  tick();
  ASSERT_EQ(host.notices.size(), 1u);
  const RecordingTrayHost::Notice& balloon = host.notices[0];
  EXPECT_EQ(balloon.message, static_cast<DWORD>(NIM_MODIFY));
  // NIF_INFO alone means the shell changes neither the tooltip nor the image with this call.
  EXPECT_EQ(balloon.flags, static_cast<UINT>(NIF_INFO));
  EXPECT_EQ(balloon.info, L"This timer was already stopped or changed on another device.");
  EXPECT_EQ(balloon.infoTitle, L"Velkora Time Tracker");
  // Were the flag left in the icon's lasting data, a later tooltip change would send the balloon
  // again.
  EXPECT_EQ(icon->notifyData().uFlags & NIF_INFO, 0u);  // the icon's own data has none
}

}  // namespace
