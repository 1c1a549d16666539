/*
 * Feeds the tray's status holder workspace payloads, confirmed timer commands and sign-outs, then
 * checks the snapshot that current() hands back. Nearly every step goes through a record call that
 * publishes a new snapshot, so the tests read current() again after each one. The time is passed
 * in from a fake clock, which makes ages, offsets and the staleness limit exact. The last two
 * tests start refreshes on the holder's own worker, so there the order of release, waiting and
 * destruction matters.
 */
#include "controller/tray_status.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <tuple>

#include "fake_clock.h"
#include "test_util.h"

namespace {

using namespace std::chrono;

class TrayStatusTest : public testing::Test {
 protected:
  // 2026-12-15T10:00:00Z on the computer's clock.
  FakeClock m_clock{
      duration_cast<nanoseconds>((sys_days(2026y / December / 15) + 10h).time_since_epoch())
          .count()};
  TrayStatus m_tray;

  // Reads the fake clock afresh on each call, so a snapshot recorded after m_clock.advance()
  // carries the later time.
  TimePoint now() { return TimePoint(nanoseconds(m_clock.wallNanos())); }

  // Builds the payload that counts as running: module enabled, timer active, session present. It
  // leaves project_id and activity_id unset, so tests about work that can be started again fill
  // them in. Tests that don't look at the clock offset pass an empty serverTime.
  static WorkspacePayload running(std::string description, std::string project,
                                  std::string startedAt, std::string serverTime) {
    WorkspacePayload workspace;
    workspace.module.enabled = true;
    workspace.timer = TimerState{.active = true,
                                 .state_version = 3,
                                 .server_time = std::move(serverTime),
                                 .session = TimerSession{.id = "s",
                                                         .project_name = std::move(project),
                                                         .description = std::move(description),
                                                         .started_at = std::move(startedAt)}};
    return workspace;
  }
};

// Until the first record call current() is null, so a reader has to check before using it.
TEST_F(TrayStatusTest, NothingPublishedAtStart) { EXPECT_EQ(m_tray.current(), nullptr); }

// The offset is the service's time minus this computer's: 10:00:02.5 − 10:00:00 = 2500 ms. The
// start time is kept as the service gave it, without the offset applied, and checked is the time
// passed to recordWorkspace.
TEST_F(TrayStatusTest, RunningSessionSnapshot) {
  m_tray.recordWorkspace(
      running("Writing", "Web", "2026-12-15T09:30:00Z", "2026-12-15T10:00:02.5Z"), false, now());
  const auto status = m_tray.current();
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->state, TrayState::kRunning);
  EXPECT_EQ(status->label, "Writing");
  EXPECT_EQ(status->startedAt, TimePoint(sys_days(2026y / December / 15) + 9h + 30min));
  EXPECT_EQ(status->offset, 2500ms);
  EXPECT_EQ(status->checked, TimePoint(sys_days(2026y / December / 15) + 10h));
}

// With neither a description nor a project name the label is empty, yet the state stays running:
// the label says nothing about whether a timer runs.
TEST_F(TrayStatusTest, LabelFallsBackToTheProjectName) {
  m_tray.recordWorkspace(running("", "Web", "2026-12-15T09:30:00Z", ""), false, now());
  EXPECT_EQ(m_tray.current()->label, "Web");
  m_tray.recordWorkspace(running("", "", "2026-12-15T09:30:00Z", ""), false, now());
  EXPECT_EQ(m_tray.current()->label, "");
  EXPECT_EQ(m_tray.current()->state, TrayState::kRunning);
}

// Text that doesn't parse costs only its own field. The start time is left unset and the offset
// falls to zero, while the session still shows as running.
TEST_F(TrayStatusTest, TimesThatAreNotTimes) {
  m_tray.recordWorkspace(running("x", "", "yesterday", "later"), false, now());
  const auto status = m_tray.current();
  EXPECT_EQ(status->state, TrayState::kRunning);
  EXPECT_FALSE(status->startedAt.has_value());
  EXPECT_EQ(status->offset, 0ns);
}

// The year 1700 itself fits in 64-bit nanoseconds around 1970, which reach about 292 years each
// way, but its distance from 2026 is about 326 years and does not. The difference must therefore
// clamp to the minimum instead of wrapping to a wrong sign.
TEST_F(TrayStatusTest, AServiceTimeCenturiesOffDoesNotOverflow) {
  m_tray.recordWorkspace(running("x", "", "1700-01-01T00:00:00Z", "1700-01-01T00:00:00Z"), false,
                         now());
  EXPECT_EQ(m_tray.current()->offset, nanoseconds::min());
}

// Each case spoils one condition of an otherwise running payload, which shows that every one of
// them is needed by itself. The label and start time must go too, or an idle tray would show
// leftovers.
TEST_F(TrayStatusTest, IdleUnlessEnabledActiveAndInASession) {
  struct Case {
    std::string name;
    std::function<void(WorkspacePayload&)> change;
  };
  const Case cases[] = {
      {"module off", [](WorkspacePayload& w) { w.module.enabled = false; }},
      {"timer not active", [](WorkspacePayload& w) { w.timer->active = false; }},
      {"no session", [](WorkspacePayload& w) { w.timer->session.reset(); }},
      {"no timer", [](WorkspacePayload& w) { w.timer.reset(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspacePayload workspace = running("x", "p", "2026-12-15T09:30:00Z", "2026-12-15T10:00:00Z");
    c.change(workspace);
    m_tray.recordWorkspace(workspace, false, now());
    const auto status = m_tray.current();
    EXPECT_EQ(status->state, TrayState::kIdle);
    EXPECT_EQ(status->label, "");
    EXPECT_FALSE(status->startedAt.has_value());
    EXPECT_EQ(status->offset, 0ns);
  }
}

// The running work comes from the session, the recent work from the first item in the list that
// can be started. In the second case p2 requires a location and "gone" is not a listed project, so
// the third item, p1, is taken. An archived activity drops out of the work but doesn't disqualify
// the item. The last TimerWork value is the label, which falls back to the project name, as with
// "Office".
TEST_F(TrayStatusTest, TheWorkTheTrayCanStartAgain) {
  struct Case {
    const char* name;
    std::string sessionProject;
    std::vector<RecentItem> recent;
    std::optional<TimerWork> running;
    std::optional<TimerWork> mostRecent;
  };
  const Case cases[] = {
      {"a listed project, and recent work without a description",
       "p1",
       {{.project_id = "p3"}, {.project_id = "p1", .description = "Docs"}},
       TimerWork{"p1", "a1", "Writing", "Writing"},
       TimerWork{"p3", "", "", "Office"}},
      // The page offers neither to be started again.
      {"a project that asks for a location, and one not listed",
       "p2",
       {{.project_id = "p2", .description = "On site"},
        {.project_id = "gone"},
        {.project_id = "p1", .activity_id = "a1", .description = "Docs"}},
       std::nullopt,
       TimerWork{"p1", "a1", "Docs", "Docs"}},
      // As the page starts it again: without an activity the service would refuse.
      {"an archived activity, and one not listed",
       "p1",
       {{.project_id = "p1", .activity_id = "a-old", .description = "Docs"}},
       TimerWork{"p1", "a1", "Writing", "Writing"},
       TimerWork{"p1", "", "Docs", "Docs"}},
      {"nothing recent", "gone", {}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspacePayload workspace = running("Writing", "Web", "2026-12-15T09:30:00Z", "");
    workspace.account.id = "w-1";
    workspace.timer->session->project_id = c.sessionProject;
    workspace.timer->session->activity_id = "a1";
    // The first element spells out the tuple type and the other braces convert to it. Of the three
    // policies only "required" bars a project; the empty one and "off" both allow a start.
    for (const auto& [id, name, policy] :
         {std::tuple{"p1", "Web", ""}, {"p2", "Site", "required"}, {"p3", "Office", "off"}}) {
      workspace.projects.push_back({.id = id, .name = name, .location_policy = policy});
    }
    workspace.activities.push_back({.id = "a1", .name = "Dev"});
    workspace.activities.push_back({.id = "a-old", .name = "Old", .is_archived = true});
    for (const RecentItem& item : c.recent) workspace.recent.push_back(item);
    m_tray.recordWorkspace(workspace, true, now());
    const auto status = m_tray.current();
    EXPECT_EQ(status->accountId, "w-1");
    EXPECT_EQ(status->sessionId, "s");
    EXPECT_TRUE(status->waiting);
    EXPECT_EQ(status->running, c.running);
    EXPECT_EQ(status->recent, c.mostRecent);
  }
  // Without a timer the service lets no one start one.
  WorkspacePayload noTimer = running("Writing", "Web", "2026-12-15T09:30:00Z", "");
  // The project is listed and recent, so the missing timer is the only reason left for offering no
  // work.
  noTimer.timer.reset();
  noTimer.projects.push_back({.id = "p1", .name = "Web"});
  noTimer.recent.push_back({.project_id = "p1"});
  m_tray.recordWorkspace(noTimer, false, now());
  EXPECT_FALSE(m_tray.current()->recent.has_value());
}

// One tray is carried through a stop, a start and a change, each step building on the snapshot
// before it, so the order of the calls matters.
TEST_F(TrayStatusTest, AConfirmedCommandIsShownWithoutAskingTheService) {
  WorkspacePayload workspace = running("Writing", "Web", "2026-12-15T09:30:00Z", "");
  workspace.timer->session->project_id = "p1";
  workspace.projects.push_back({.id = "p1", .name = "Web"});
  m_tray.recordWorkspace(workspace, false, now());
  m_tray.recordWaiting(true);
  EXPECT_TRUE(m_tray.current()->waiting);
  const TimePoint firstChecked = m_tray.current()->checked;

  m_clock.advance(30s);
  // The stop carries no project or description. The recent work expected below can only come from
  // the running work in the previous snapshot, and the confirmation also clears the waiting mark.
  m_tray.recordConfirmed({.Action = "stop", .Label = "Writing"}, 0ns, now());
  auto status = m_tray.current();
  EXPECT_EQ(status->state, TrayState::kIdle);
  EXPECT_EQ(status->sessionId, "");
  EXPECT_FALSE(status->running.has_value());
  EXPECT_EQ(status->recent, (TimerWork{"p1", "", "Writing", "Writing"}));
  EXPECT_FALSE(status->waiting);
  EXPECT_EQ(status->checked, firstChecked + 30s);

  // A start brings its own work in the body: project, description and the time it was asked for,
  // which becomes startedAt as it stands. The 2 s offset is stored beside it, not added to it.
  m_tray.recordConfirmed({.Action = "start",
                          .Label = "Review",
                          .Body = {{"project_id", "p1"},
                                   {"description", "Review"},
                                   {"client_occurred_at", "2026-12-15T10:00:30Z"}}},
                         2s, now());
  status = m_tray.current();
  EXPECT_EQ(status->state, TrayState::kRunning);
  EXPECT_EQ(status->label, "Review");
  EXPECT_EQ(status->startedAt, TimePoint(sys_days(2026y / December / 15) + 10h + 30s));
  EXPECT_EQ(status->offset, 2s);     // the service's clock, ahead of this computer's
  EXPECT_EQ(status->sessionId, "");  // the service names it when next asked
  EXPECT_EQ(status->running, (TimerWork{"p1", "", "Review", "Review"}));

  // A change leaves the timer as it was shown; waiting that does not change publishes nothing.
  m_tray.recordConfirmed({.Action = "change", .Label = "Review"}, 0ns, now());
  EXPECT_EQ(m_tray.current()->label, "Review");
  // Held to compare pointers: the same snapshot object afterwards proves that nothing was
  // published, which equal contents would not.
  const auto unchanged = m_tray.current();
  m_tray.recordWaiting(false);
  EXPECT_EQ(m_tray.current(), unchanged);
}

TEST_F(TrayStatusTest, SignedOutSnapshotAndOldSnapshotsStayIntact) {
  m_tray.recordWorkspace(running("Writing", "", "2026-12-15T09:30:00Z", ""), false, now());
  const auto before = m_tray.current();
  m_clock.advance(5s);
  m_tray.recordSignedOut(now());
  EXPECT_EQ(before->state,
            TrayState::kRunning);  // a reader holding the old snapshot keeps it whole
  EXPECT_EQ(m_tray.current()->state, TrayState::kSignedOut);
  EXPECT_EQ(m_tray.current()->label, "");
  EXPECT_EQ(m_tray.current()->checked, before->checked + 5s);
}

// The count is checked straight after each call, so the watcher has to run before the record call
// returns. Setting a watcher does not call it, and keepUntilStale counts as a publication like the
// others.
TEST_F(TrayStatusTest, TheWatcherHearsOfEveryPublicationUntilItIsReplaced) {
  int told = 0;
  m_tray.watch([&] { ++told; });
  m_tray.recordWorkspace(running("x", "", "2026-12-15T09:30:00Z", ""), false, now());
  EXPECT_EQ(told, 1);
  EXPECT_EQ(m_tray.current()->state, TrayState::kRunning);  // published before it is told
  m_tray.keepUntilStale(now());
  m_tray.recordSignedOut(now());
  EXPECT_EQ(told, 3);
  m_tray.watch(nullptr);
  m_tray.recordSignedOut(now());
  EXPECT_EQ(told, 3);
}

TEST_F(TrayStatusTest, RefreshIfStaleStartsOneRefreshAtATime) {
  std::atomic<int> refreshes = 0;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Blocks until released, which keeps the first refresh unfinished while the second is asked for.
  const auto refresh = [&] {
    ++refreshes;
    released.wait();
  };
  // A local object because the fixture's m_tray would outlive the counter and future that the
  // refresh captures by reference.
  TrayStatus tray;  // ends, waiting for its refresh, before what the refresh uses
  // No snapshot: stale. A second ask while the first refresh runs starts none.
  tray.refreshIfStale(now(), refresh);
  tray.refreshIfStale(now(), refresh);
  // Released only after both asks. Any earlier, the first refresh could end in between and the
  // second would rightly start.
  release.set_value();
  ASSERT_TRUE(waitUntil([&] { return refreshes == 1; }));
  // Real time, not the fake clock: a second refresh started by mistake gets a moment to show up in
  // the count.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(refreshes, 1);
}

TEST_F(TrayStatusTest, RefreshIfStaleLeavesAFreshSnapshotAlone) {
  int early = 0;
  std::promise<void> ran;
  TrayStatus tray;  // ends, waiting for its refresh, before what the refresh uses
  // Gives the tray a snapshot whose age can be measured; with none it would count as stale at
  // once.
  tray.recordSignedOut(now());
  m_clock.advance(90s);
  tray.refreshIfStale(now(), [&] { ++early; });  // exactly 90 s old: fresh
  // The limit is exclusive: at 90 s the snapshot is still fresh, and one nanosecond more makes it
  // stale.
  m_clock.advance(1ns);
  tray.refreshIfStale(now(), [&] { ran.set_value(); });
  // One worker, in order: had the first been started, this one would have been refused.
  ASSERT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(early, 0);
}

}  // namespace
