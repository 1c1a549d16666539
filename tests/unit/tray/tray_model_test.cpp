// What the tray shows and does on every platform, with a platform that records what it is
// asked and times given by the test; the test binary stands in for browsers.
#include "tray/tray_model.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "stand_in.h"
#include "test_util.h"

namespace {

using namespace std::chrono_literals;
using Kind = TrayMenuItem::Kind;
using Menu = TrayChange::Menu;

const SteadyTime kStart{1000s};

class RecordingPlatform final : public TrayPlatform {
 public:
  bool raiseAppWindow(TrackedBrowsers& browsers) override {
    calls.push_back("raise " + std::to_string(browsers.size()));
    return raiseFinds;
  }
  void removeIcon() override { calls.emplace_back("remove icon"); }
  void closeAppWindows(TrackedBrowsers& browsers) override {
    calls.push_back("close windows of " + std::to_string(browsers.size()));
  }
  void endLoop() override { calls.emplace_back("end loop"); }

  bool raiseFinds = false;  // whether a browser of ours shows a window to raise
  std::vector<std::string> calls;
};

using Taken = std::pair<int, std::vector<std::string>>;

class TrayModelTest : public testing::Test {
 protected:
  void TearDown() override { model.browsers().terminateAll(); }

  // How many windows were launched and what the platform was asked, since the last look.
  Taken taken() { return {std::exchange(launches, 0), std::exchange(platform.calls, {})}; }

  RecordingPlatform platform;
  std::string tooltipText = "Velkora Time Tracker";
  std::int64_t askedAt = 0;
  int launches = 0;
  bool startBrowsers = false;  // launch a stand-in browser, not none
  TrayModel model{[this](std::int64_t nowNanos) {
                    askedAt = nowNanos;
                    return tooltipText;
                  },
                  [this]() -> std::optional<Process> {
                    ++launches;
                    if (!startBrowsers) return std::nullopt;
                    auto browser = startProcess(testBinaryPath().string(), {});
                    if (!browser.has_value()) return std::nullopt;
                    return std::move(*browser);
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

  // A status no menu can hold is none.
  model.setTip(std::string("Velkora Time Tracker: a\0b", 25));
  EXPECT_EQ(model.menu('&'), (std::vector<TrayMenuItem>{open, quit}));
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
  silent.open(kStart);  // nothing to open with
  EXPECT_TRUE(platform.calls.empty());
}

TEST_F(TrayModelTest, OpensOnceWithinTwoSecondsAndTheMenusOpenAlwaysActs) {
  model.open(kStart);
  model.open(kStart + 1999ms);  // a double click's second half
  EXPECT_EQ(taken(), (Taken{1, {}}));
  model.open(kStart + 2s);  // the gap counts from the last open that went ahead
  model.open(kStart + 3s);
  EXPECT_EQ(taken(), (Taken{1, {}}));

  model.choose(TrayCommand::kOpen, kStart + 3s);
  model.choose(TrayCommand::kOpen, kStart + 3s);
  EXPECT_EQ(taken(), (Taken{2, {}}));
  // No browser was found for them: nothing is tracked, and the guard still holds.
  EXPECT_EQ(model.browsers().size(), 0u);
  model.open(kStart + 4s);
  EXPECT_EQ(taken(), (Taken{0, {}}));
}

TEST_F(TrayModelTest, RaisesABrowserItStartedWhileItRunsElseStartsAnother) {
  TempDir dir;
  const StandInBrowser standIn(dir, 60'000);  // each start runs a minute unless ended
  startBrowsers = true;
  model.open(kStart);
  EXPECT_EQ(taken(), (Taken{1, {}}));
  ASSERT_EQ(model.browsers().size(), 1u);

  platform.raiseFinds = true;
  model.open(kStart + 2s);
  EXPECT_EQ(taken(), (Taken{0, {"raise 1"}}));
  platform.raiseFinds = false;  // its window was closed; the browser runs on
  model.choose(TrayCommand::kOpen, kStart + 2s);
  EXPECT_EQ(taken(), (Taken{1, {"raise 1"}}));
  EXPECT_EQ(model.browsers().size(), 2u);

  // Browsers that ended are forgotten: none is left to raise.
  model.browsers().terminateAll();
  ASSERT_TRUE(waitUntil([&] {
    model.browsers().forgetEnded();
    return model.browsers().size() == 0;
  }));
  model.choose(TrayCommand::kOpen, kStart + 2s);
  EXPECT_EQ(taken(), (Taken{1, {}}));
  EXPECT_EQ(model.browsers().size(), 1u);

  model.choose(TrayCommand::kQuit, kStart + 2s);
  EXPECT_EQ(taken(), (Taken{0, {"remove icon", "close windows of 1", "end loop"}}));
}

TEST_F(TrayModelTest, QuitEndsTheTrayClosesOurWindowsAndLaterClicksDoNothing) {
  model.choose(TrayCommand::kNone, kStart);  // a dismissed menu
  model.choose(static_cast<TrayCommand>(7), kStart);
  EXPECT_EQ(taken(), (Taken{0, {}}));
  EXPECT_FALSE(model.quitChosen());

  model.choose(TrayCommand::kQuit, kStart);
  EXPECT_TRUE(model.quitChosen());
  EXPECT_EQ(taken(), (Taken{0, {"remove icon", "close windows of 0", "end loop"}}));
  // Later clicks of the same gesture: no window outlives the program, Quit is not repeated.
  model.choose(TrayCommand::kOpen, kStart);
  model.open(kStart + 1h);
  model.choose(TrayCommand::kQuit, kStart);
  EXPECT_EQ(taken(), (Taken{0, {}}));
}

}  // namespace
