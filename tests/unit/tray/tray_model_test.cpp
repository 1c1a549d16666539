// What the tray shows and does on every platform, with a platform that records what it is
// asked and times given by the test.
#include "tray/tray_model.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Kind = TrayMenuItem::Kind;
using Menu = TrayChange::Menu;

const SteadyTime kStart{1000s};

class RecordingPlatform final : public TrayPlatform {
 public:
  bool raiseAppWindow(TrackedBrowsers&) override {
    calls.emplace_back("raise");
    return raiseFinds;
  }
  void closeAppWindows(TrackedBrowsers&) override { calls.emplace_back("close windows"); }
  void endTray() override { calls.emplace_back("end"); }

  bool raiseFinds = false;  // whether an app window of ours is there to raise
  std::vector<std::string> calls;
};

class TrayModelTest : public testing::Test {
 protected:
  // How many windows were launched and what the platform was asked, since the last look.
  std::pair<int, std::vector<std::string>> taken() {
    return {std::exchange(launches, 0), std::exchange(platform.calls, {})};
  }

  RecordingPlatform platform;
  std::string tooltipText = "Velkora Time Tracker";
  std::int64_t askedAt = 0;
  int launches = 0;
  TrayModel model{[this](std::int64_t nowNanos) {
                    askedAt = nowNanos;
                    return tooltipText;
                  },
                  [this]() -> std::optional<Process> {
                    ++launches;
                    return std::nullopt;
                  },
                  platform};
};

TEST(TrayMenuTest, StatusLine) {
  EXPECT_EQ(menuStatus("Velkora Time Tracker: Tom & Jerry && co 1:05", '&'),
            "Tom && Jerry &&&& co 1:05");
  EXPECT_EQ(menuStatus("Velkora Time Tracker: snake_case & co 1:05", '_'), "snake__case & co 1:05");
  EXPECT_EQ(menuStatus("Velkora Time Tracker: no timer running", '&'), "no timer running");
  for (const char* bare : {"Velkora Time Tracker", "Velkora Time Tracker:", ""}) {
    EXPECT_EQ(menuStatus(bare, '&'), "") << bare;
  }
}

TEST_F(TrayModelTest, TheMenuHasTheStatusLineOnlyWhenTheTooltipHasAStatus) {
  const TrayMenuItem open{.kind = Kind::kCommand,
                          .id = 3,
                          .command = TrayCommand::kOpen,
                          .label = "Open Time Tracker",
                          .isDefault = true};
  const TrayMenuItem quit{
      .kind = Kind::kCommand, .id = 4, .command = TrayCommand::kQuit, .label = "Quit"};
  EXPECT_EQ(model.tip(), "Velkora Time Tracker");
  EXPECT_EQ(model.menu('&'), (std::vector<TrayMenuItem>{open, quit}));

  model.setTip("Velkora Time Tracker: Tom & Jerry 0:05");
  const std::vector<TrayMenuItem> withStatus = {
      {.kind = Kind::kStatus, .id = 1, .command = TrayCommand::kNone, .label = "Tom && Jerry 0:05"},
      {.kind = Kind::kSeparator, .id = 2, .command = TrayCommand::kNone, .label = ""},
      open,
      quit,
  };
  EXPECT_EQ(model.menu('&'), withStatus);
  EXPECT_EQ(model.menu('_').front().label, "Tom & Jerry 0:05");
}

TEST_F(TrayModelTest, ATooltipTellsOnlyWhatChanged) {
  struct Case {
    const char* tip;
    TrayChange change;
  };
  const Case cases[] = {
      {"Velkora Time Tracker", {}},  // the first tooltip again
      {"Velkora Time Tracker: Write docs 0:05", {.tip = true, .menu = Menu::kItems}},
      {"Velkora Time Tracker: Write docs 0:05", {}},
      {"Velkora Time Tracker: Write docs 0:06", {.tip = true, .menu = Menu::kLabels}},
      {"Velkora Time Tracker: ", {.tip = true, .menu = Menu::kItems}},  // no status
      {"Velkora Time Tracker", {.tip = true, .menu = Menu::kSame}},
      {"Velkora Time Tracker: not signed in", {.tip = true, .menu = Menu::kItems}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tip);
    EXPECT_EQ(model.setTip(c.tip), c.change);
    EXPECT_EQ(model.tip(), c.tip);
  }

  // refresh asks the tooltip function for the time it is given.
  tooltipText = "Velkora Time Tracker: no timer running";
  EXPECT_EQ(model.refresh(42), (TrayChange{.tip = true, .menu = Menu::kLabels}));
  EXPECT_EQ(askedAt, 42);
  EXPECT_EQ(model.refresh(43), TrayChange{});
  TrayModel silent({}, {}, platform);
  EXPECT_EQ(silent.refresh(42), TrayChange{});
  EXPECT_EQ(silent.tip(), "Velkora Time Tracker");
}

TEST_F(TrayModelTest, OpensOnceWithinTwoSecondsAndTheMenusOpenAlwaysActs) {
  model.open(kStart);
  model.open(kStart + 1999ms);  // a double click's second half
  EXPECT_EQ(taken(), std::make_pair(1, std::vector<std::string>{"raise"}));

  platform.raiseFinds = true;
  model.open(kStart + 2s);  // the gap counts from the last open that went ahead
  EXPECT_EQ(taken(), std::make_pair(0, std::vector<std::string>{"raise"}));
  model.open(kStart + 3s);
  EXPECT_EQ(taken(), std::make_pair(0, std::vector<std::string>{}));

  model.choose(TrayCommand::kOpen, kStart + 3s);
  EXPECT_EQ(taken(), std::make_pair(0, std::vector<std::string>{"raise"}));
  platform.raiseFinds = false;
  model.choose(TrayCommand::kOpen, kStart + 3s);
  EXPECT_EQ(taken(), std::make_pair(1, std::vector<std::string>{"raise"}));
  // No browser was found for it, and the guard still holds.
  EXPECT_EQ(model.browsers().size(), 0u);
  model.open(kStart + 4s);
  EXPECT_EQ(taken(), std::make_pair(0, std::vector<std::string>{}));
}

TEST_F(TrayModelTest, QuitEndsTheTrayClosesOurWindowsAndLaterClicksDoNothing) {
  model.choose(TrayCommand::kNone, kStart);  // a dismissed menu
  model.choose(static_cast<TrayCommand>(7), kStart);
  EXPECT_EQ(taken(), std::make_pair(0, std::vector<std::string>{}));
  EXPECT_FALSE(model.quitChosen());

  model.choose(TrayCommand::kQuit, kStart);
  EXPECT_TRUE(model.quitChosen());
  EXPECT_EQ(taken(), std::make_pair(0, std::vector<std::string>{"end", "close windows"}));
  // Later clicks of the same gesture: no window outlives the program, Quit is not repeated.
  model.choose(TrayCommand::kOpen, kStart);
  model.open(kStart + 1h);
  model.choose(TrayCommand::kQuit, kStart);
  EXPECT_EQ(taken(), std::make_pair(0, std::vector<std::string>{}));
}

}  // namespace
