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

// An arbitrary fixed moment. Tests add offsets to it, so the double-click guard is checked without
// waiting.
const SteadyTime kStart{1000s};

// Writes each request down as text in one list, so a test checks the order of the calls as well as
// their number.
class RecordingPlatform final : public TrayPlatform {
 public:
  bool raiseAppWindow(TrackedBrowsers& browsers) override {
    // The number is how many browsers were tracked at the time of the call, so "raise 1" also
    // shows what the model still remembered.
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

// A snapshot of `timer` with the tooltip `tip`.
TraySnapshot snapshot(std::string tip, std::optional<TimerStatus> timer = std::nullopt) {
  // Without a timer the pointer stays null, which is the state before any status is known and
  // differs from a status that says signed out.
  TraySnapshot shown{.tip = std::move(tip)};
  if (timer.has_value()) shown.timer = std::make_shared<const TimerStatus>(std::move(*timer));
  return shown;
}

// An empty `sessionId` stands for a run whose session is not known yet; the menu then offers no
// Stop.
TimerStatus running(std::string sessionId = "s-1") {
  return {.state = TrayState::kRunning,
          .label = "Write docs",
          .accountId = "w-1",
          .sessionId = std::move(sessionId),
          .running = TimerWork{"p-1", "", "Write docs", "Write docs"}};
}

TimerStatus idle(std::optional<TimerWork> recent) {
  return {.state = TrayState::kIdle, .accountId = "w-1", .recent = std::move(recent)};
}

// The '&' in the label shows whether a menu text was escaped for the platform's access key mark.
const TimerWork kReview{"p-2", "a-1", "Review & merge", "Review & merge"};
constexpr const char* kRunningTip = "Velkora Time Tracker: Write docs 0:05";
constexpr const char* kIdleTip = "Velkora Time Tracker: no timer running";

// Each item as "ID LABEL", a separator as "ID -".
std::vector<std::string> shown(const std::vector<TrayMenuItem>& menu) {
  std::vector<std::string> items;
  for (const TrayMenuItem& item : menu) {
    // Only the id and the label are compared this way. The kind, the command and the default flag
    // are checked on whole items at the start of TheMenuFollowsTheSnapshot.
    items.push_back(std::to_string(item.id) + " " +
                    (item.kind == Kind::kSeparator ? "-" : item.label));
  }
  return items;
}

// The model runs against a recording platform with callbacks that write into the fixture. `model`
// is declared last because its callbacks and its platform reference point at the members above it,
// which therefore outlive it.
class TrayModelTest : public testing::Test {
 protected:
  void TearDown() override { model.browsers().terminateAll(); }

  // How many windows were launched and what the platform was asked, since the last look.
  Taken taken() { return {std::exchange(launches, 0), std::exchange(platform.calls, {})}; }

  RecordingPlatform platform;
  TraySnapshot current = snapshot("Velkora Time Tracker");
  std::int64_t askedAt = 0;
  int launches = 0;
  bool startBrowsers = false;  // launch a stand-in browser, not none
  // Plain pointers, kept only to compare identity with the status in the snapshot that was shown.
  std::vector<std::pair<TrayCommand, const TimerStatus*>> acts;
  TrayModel model{
      {.snapshot =
           [this](std::int64_t nowNanos) {
             askedAt = nowNanos;
             return current;
           },
       .relaunch = [this]() -> std::optional<Process> {
         ++launches;
         // Without a process nothing is tracked, so tests that only count launches start no real
         // ones.
         if (!startBrowsers) return std::nullopt;
         auto browser = startProcess(testBinaryPath().string(), {});
         if (!browser.has_value()) return std::nullopt;
         return std::move(*browser);
       },
       .act = [this](TrayCommand command,
                     const TraySnapshot& from) { acts.emplace_back(command, from.timer.get()); }},
      platform};
};

TEST(TrayMenuTest, StatusLine) {
  // Each mark is doubled by itself: "&" becomes "&&", and "&&" becomes "&&&&".
  EXPECT_EQ(menuStatus("Velkora Time Tracker: Tom & Jerry && co 1:05", '&'),
            "Tom && Jerry &&&& co 1:05");
  // Only the mark passed in is doubled, so '&' passes through unchanged when the mark is '_'.
  EXPECT_EQ(menuStatus("Velkora Time Tracker: snake_case & co 1:05", '_'), "snake__case & co 1:05");
  EXPECT_EQ(menuStatus("Velkora Time Tracker: no timer running", '&'), "no timer running");
  // The name alone, the name with an empty status and an empty tooltip all give an empty status,
  // which leaves the line out of the menu.
  for (const char* bare : {"Velkora Time Tracker", "Velkora Time Tracker:", ""}) {
    EXPECT_EQ(menuStatus(bare, '&'), "") << bare;
  }
}

TEST_F(TrayModelTest, TheMenuFollowsTheSnapshot) {
  EXPECT_EQ(model.tip(), "Velkora Time Tracker");
  // Open and Quit keep ids 3 and 4 whatever stands above them. The other items have fixed ids too:
  // 1 status, 2 separator, 5 waiting line, 6 Stop, 7 Continue.
  const TrayMenuItem open{.kind = Kind::kCommand,
                          .id = 3,
                          .command = TrayCommand::kOpen,
                          .label = "Open Time Tracker",
                          .isDefault = true};
  const TrayMenuItem quit{
      .kind = Kind::kCommand, .id = 4, .command = TrayCommand::kQuit, .label = "Quit"};
  EXPECT_EQ(model.menu('&'), (std::vector<TrayMenuItem>{open, quit}));

  TimerStatus waitingRun = running();
  waitingRun.waiting = true;
  TimerStatus waitingIdle = idle(kReview);
  waitingIdle.waiting = true;
  TraySnapshot busy = snapshot(kRunningTip, running());
  busy.busy = true;
  // The tab, the newline and the double space each have to become one space. "Write the docs " is
  // then 15 characters, so a label cut at 93 keeps 93 - 15 = 78 of the 200 x's, followed by an
  // ellipsis.
  const std::string longWork = "Write\tthe\n  docs " + std::string(200, 'x');

  struct Case {
    const char* name;
    TraySnapshot shown;
    std::vector<std::string> items;
  };
  const std::vector<std::string> openQuit = {"3 Open Time Tracker", "4 Quit"};
  const auto with = [&](std::vector<std::string> first) {
    first.insert(first.end(), openQuit.begin(), openQuit.end());
    return first;
  };
  const Case cases[] = {
      {"signed out",
       snapshot("Velkora Time Tracker: not signed in", TimerStatus{.state = TrayState::kSignedOut}),
       with({"1 not signed in", "2 -"})},
      {"running", snapshot("Velkora Time Tracker: Tom & Jerry 0:05", running()),
       with({"1 Tom && Jerry 0:05", "2 -", "6 Stop timer"})},
      {"running, its session not known yet", snapshot(kRunningTip, running("")),
       with({"1 Write docs 0:05", "2 -"})},
      {"idle with recent work", snapshot(kIdleTip, idle(kReview)),
       with({"1 no timer running", "2 -", "7 Continue: Review && merge"})},
      {"idle with recent work of a long description",
       snapshot(kIdleTip, idle(TimerWork{"p-1", "", longWork, longWork})),
       with({"1 no timer running", "2 -",
             "7 Continue: Write the docs " + std::string(93 - 15, 'x') + "…"})},
      {"idle without recent work", snapshot(kIdleTip, idle(std::nullopt)),
       with({"1 no timer running", "2 -"})},
      {"a command waits, running", snapshot(kRunningTip, waitingRun),
       with({"1 Write docs 0:05", std::string("5 ") + std::string(kWaitingLine), "2 -"})},
      {"a command waits, idle", snapshot(kIdleTip, waitingIdle),
       with({"1 no timer running", std::string("5 ") + std::string(kWaitingLine), "2 -"})},
      {"a command chosen here is under way", busy, with({"1 Write docs 0:05", "2 -"})},
      {"a status no menu can hold", snapshot(std::string("Velkora Time Tracker: a\0b", 25)),
       openQuit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model.set(c.shown);
    EXPECT_EQ(shown(model.menu('&')), c.items);
  }
  // The D-Bus menu's access keys are marked by '_', and '&' is itself.
  model.set(snapshot(kIdleTip, idle(kReview)));
  // Index 2 is the action, after the status line and the separator.
  EXPECT_EQ(model.menu('_')[2].label, "Continue: Review & merge");
  EXPECT_EQ(model.menu('_')[2].command, TrayCommand::kContinue);
}

// One model goes through all the cases, so each expected change is measured against the case
// before it. Moving or inserting a case alters what the next one should report.
TEST_F(TrayModelTest, ASnapshotTellsOnlyWhatChanged) {
  TraySnapshot failed = snapshot(kIdleTip, idle(kReview));
  failed.failures = 1;
  failed.failure = "Could not reach Velkora.";
  struct Case {
    const char* name;
    TraySnapshot shown;
    TrayChange change;
  };
  // kItems means that items came or went, kLabels that the same items read differently: 0:05 to
  // 0:06 changes only the status text, while a waiting command replaces Stop with its own line. "A
  // failure" also reports kLabels because Continue goes from "Web" back to the review work. In "no
  // status" the failure count falls from 1 to 0, and that is not reported as a failure.
  const Case cases[] = {
      {"the first snapshot again", snapshot("Velkora Time Tracker"), {}},
      {"idle without recent work",
       snapshot(kIdleTip, idle(std::nullopt)),
       {.tip = true, .menu = Menu::kItems}},
      // The status line was there before and after: Stop timer came.
      {"a timer started", snapshot(kRunningTip, running()), {.tip = true, .menu = Menu::kItems}},
      {"the same", snapshot(kRunningTip, running()), {}},
      {"a minute on",
       snapshot("Velkora Time Tracker: Write docs 0:06", running()),
       {.tip = true, .menu = Menu::kLabels}},
      {"a command waits",
       snapshot("Velkora Time Tracker: Write docs 0:06",
                [] {
                  TimerStatus waiting = running();
                  waiting.waiting = true;
                  return waiting;
                }()),
       {.menu = Menu::kItems}},
      {"stopped, with recent work",
       snapshot(kIdleTip, idle(kReview)),
       {.tip = true, .menu = Menu::kItems}},
      {"other recent work",
       snapshot(kIdleTip, idle(TimerWork{"p-1", "", "", "Web"})),
       {.menu = Menu::kLabels}},
      {"a failure", failed, {.menu = Menu::kLabels, .failure = true}},
      {"the same failure again", failed, {}},
      {"no status", snapshot("Velkora Time Tracker: "), {.tip = true, .menu = Menu::kItems}},
      {"the bare name", snapshot("Velkora Time Tracker"), {.tip = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(model.set(c.shown), c.change);
    EXPECT_EQ(model.tip(), c.shown.tip);
    EXPECT_EQ(model.failure(), c.shown.failure);
  }

  // refresh asks the snapshot function for the time it is given.
  current = snapshot(kIdleTip, idle(std::nullopt));
  // The last case left the bare name, so the tooltip is new and the status line and separator are
  // added.
  EXPECT_EQ(model.refresh(42), (TrayChange{.tip = true, .menu = Menu::kItems}));
  EXPECT_EQ(askedAt, 42);
  EXPECT_EQ(model.refresh(43), TrayChange{});
  // With no callbacks set, refresh changes nothing, and open and choose must return without
  // calling an empty function.
  TrayModel silent({}, platform);
  EXPECT_EQ(silent.refresh(42), TrayChange{});
  EXPECT_EQ(silent.tip(), "Velkora Time Tracker");
  silent.open(kStart);  // nothing to open with
  silent.choose(TrayCommand::kStop, kStart);
  EXPECT_TRUE(platform.calls.empty());
}

// The model checks the choice against its current snapshot, not against the menu the user saw, so
// an outdated choice is dropped.
TEST_F(TrayModelTest, StopAndContinueActOnTheSnapshotShownWhenTheMenuOffersThem) {
  struct Case {
    const char* name;
    TraySnapshot shown;
    TrayCommand chosen;
    bool acts;
  };
  TraySnapshot busy = snapshot(kRunningTip, running());
  busy.busy = true;
  TimerStatus waiting = idle(kReview);
  waiting.waiting = true;
  const Case cases[] = {
      {"stop while running", snapshot(kRunningTip, running()), TrayCommand::kStop, true},
      {"continue while idle", snapshot(kIdleTip, idle(kReview)), TrayCommand::kContinue, true},
      // A menu shown before the snapshot changed offers what is no longer there.
      {"stop while idle", snapshot(kIdleTip, idle(kReview)), TrayCommand::kStop, false},
      {"continue while running", snapshot(kRunningTip, running()), TrayCommand::kContinue, false},
      {"continue without recent work", snapshot(kIdleTip, idle(std::nullopt)),
       TrayCommand::kContinue, false},
      {"stop while one is under way", busy, TrayCommand::kStop, false},
      {"continue while a command waits", snapshot(kIdleTip, waiting), TrayCommand::kContinue,
       false},
      {"before any snapshot", snapshot("Velkora Time Tracker"), TrayCommand::kStop, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    acts.clear();
    model.set(c.shown);
    model.choose(c.chosen, kStart);
    if (c.acts) {
      ASSERT_EQ(acts.size(), 1u);
      EXPECT_EQ(acts[0].first, c.chosen);
      // Copies of a snapshot share one status object, so equal pointers prove that the action got
      // the status on show and not a rebuilt one.
      EXPECT_EQ(acts[0].second, c.shown.timer.get());
    } else {
      EXPECT_TRUE(acts.empty());
    }
    // Stop and Continue go to `act` alone: no window is launched and the platform is asked
    // nothing.
    EXPECT_EQ(taken(), (Taken{0, {}}));
  }

  // Once Quit was chosen, nothing.
  model.set(snapshot(kRunningTip, running()));
  // The snapshot still shows a running timer, so Stop would act here if Quit had not been chosen.
  model.choose(TrayCommand::kQuit, kStart);
  acts.clear();
  model.choose(TrayCommand::kStop, kStart);
  EXPECT_TRUE(acts.empty());
}

// The guard applies to open(), the click on the icon. A choice of Open in the menu passes it.
TEST_F(TrayModelTest, OpensOnceWithinTwoSecondsAndTheMenusOpenAlwaysActs) {
  model.open(kStart);
  model.open(kStart + 1999ms);  // a double click's second half
  EXPECT_EQ(taken(), (Taken{1, {}}));
  // At 2 s the gap since the open at 0 s is complete. Had the ignored click at 1999 ms restarted
  // it, this one would be dropped too. The click at 3 s comes only 1 s after this open and is
  // ignored.
  model.open(kStart + 2s);  // the gap counts from the last open that went ahead
  model.open(kStart + 3s);
  EXPECT_EQ(taken(), (Taken{1, {}}));

  model.choose(TrayCommand::kOpen, kStart + 3s);
  model.choose(TrayCommand::kOpen, kStart + 3s);
  EXPECT_EQ(taken(), (Taken{2, {}}));
  // No browser was found for them: nothing is tracked, and the guard still holds.
  EXPECT_EQ(model.browsers().size(), 0u);
  // The menu's opens at 3 s count for the guard, so 4 s is too early. Measured from the last icon
  // click that went ahead, at 2 s, it would have been allowed.
  model.open(kStart + 4s);
  EXPECT_EQ(taken(), (Taken{0, {}}));
}

TEST_F(TrayModelTest, RaisesABrowserItStartedWhileItRunsElseStartsAnother) {
  TempDir dir;
  // The model launches the test binary as a real process, because tracking depends on whether a
  // process still runs.
  const StandInBrowser standIn(dir, 60'000);  // each start runs a minute unless ended
  startBrowsers = true;
  model.open(kStart);
  EXPECT_EQ(taken(), (Taken{1, {}}));
  ASSERT_EQ(model.browsers().size(), 1u);

  // A successful raise takes the place of a launch, so the launch count stays 0.
  platform.raiseFinds = true;
  model.open(kStart + 2s);
  EXPECT_EQ(taken(), (Taken{0, {"raise 1"}}));
  // When the raise finds no window the model starts another browser and keeps the first one
  // tracked, which makes two.
  platform.raiseFinds = false;  // its window was closed; the browser runs on
  model.choose(TrayCommand::kOpen, kStart + 2s);
  EXPECT_EQ(taken(), (Taken{1, {"raise 1"}}));
  EXPECT_EQ(model.browsers().size(), 2u);

  // Browsers that ended are forgotten: none is left to raise.
  model.browsers().terminateAll();
  // A terminated process may take a moment to end, so the list is polled until both are gone.
  ASSERT_TRUE(waitUntil([&] {
    model.browsers().forgetEnded();
    return model.browsers().size() == 0;
  }));
  // With nothing tracked the platform is not even asked to raise, so no "raise 0" is recorded.
  model.choose(TrayCommand::kOpen, kStart + 2s);
  EXPECT_EQ(taken(), (Taken{1, {}}));
  EXPECT_EQ(model.browsers().size(), 1u);

  // The windows are closed while the browser is still tracked, hence the 1, and the loop ends
  // last, after the other two requests were made.
  model.choose(TrayCommand::kQuit, kStart + 2s);
  EXPECT_EQ(taken(), (Taken{0, {"remove icon", "close windows of 1", "end loop"}}));
}

TEST_F(TrayModelTest, QuitEndsTheTrayClosesOurWindowsAndLaterClicksDoNothing) {
  model.choose(TrayCommand::kNone, kStart);  // a dismissed menu
  // A value cast from a bare number is treated like a dismissed menu here: no launch, no request
  // to the platform and no Quit.
  model.choose(static_cast<TrayCommand>(7), kStart);
  EXPECT_EQ(taken(), (Taken{0, {}}));
  EXPECT_FALSE(model.quitChosen());

  model.choose(TrayCommand::kQuit, kStart);
  EXPECT_TRUE(model.quitChosen());
  // The platform is asked to close windows even when no browser is tracked.
  EXPECT_EQ(taken(), (Taken{0, {"remove icon", "close windows of 0", "end loop"}}));
  // Later clicks of the same gesture: no window outlives the program, Quit is not repeated.
  model.choose(TrayCommand::kOpen, kStart);
  // An hour is far beyond the two-second guard, so only the earlier Quit can be what stops this
  // open.
  model.open(kStart + 1h);
  model.choose(TrayCommand::kQuit, kStart);
  EXPECT_EQ(taken(), (Taken{0, {}}));
}

}  // namespace
