/*
 * Checks the status snapshot that a controller publishes. recordStatus turns a workspace into a
 * state, a label, a start time and a clock offset, recordSignedOut publishes the signed-out state,
 * and status returns the latest snapshot, or null before the first. The tests call these directly,
 * without a load, and a fake clock lets the expected times be worked out by hand.
 */
#include "controller/controller.h"

#include <gtest/gtest.h>

#include "fake_clock.h"
#include "test_util.h"

namespace {

using namespace std::chrono;

class ControllerStatusTest : public testing::Test {
 protected:
  // 2026-12-15T10:00:00Z on the computer's clock.
  FakeClock m_clock{
      duration_cast<nanoseconds>((sys_days(2026y / December / 15) + 10h).time_since_epoch())
          .count()};
  // Declared after m_clock because it is built with it and goes on reading it: advance() shows in
  // later snapshots.
  Controller m_ctrl{"connection.dat", "https://velkora.com", newHttpClient({}), m_clock};

  // Meets every condition for "running": module enabled, timer active, session present. Tests pass
  // empty or malformed strings to see one value fall back, or undo one condition afterwards.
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

TEST_F(ControllerStatusTest, NothingPublishedAtStart) { EXPECT_EQ(m_ctrl.status(), nullptr); }

TEST_F(ControllerStatusTest, RunningSessionSnapshot) {
  m_ctrl.recordStatus(running("Writing", "Web", "2026-12-15T09:30:00Z", "2026-12-15T10:00:02.5Z"));
  const auto status = m_ctrl.status();
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->state, "running");
  EXPECT_EQ(status->label, "Writing");
  EXPECT_EQ(status->startedAt, TimePoint(sys_days(2026y / December / 15) + 9h + 30min));
  // The offset is the service's time minus the computer's: 10:00:02.5 - 10:00:00 = 2500ms,
  // positive when the service is ahead.
  EXPECT_EQ(status->offset, 2500ms);
  EXPECT_EQ(status->checked, TimePoint(sys_days(2026y / December / 15) + 10h));
}

TEST_F(ControllerStatusTest, LabelFallsBackToTheProjectName) {
  m_ctrl.recordStatus(running("", "Web", "2026-12-15T09:30:00Z", ""));
  EXPECT_EQ(m_ctrl.status()->label, "Web");
  m_ctrl.recordStatus(running("", "", "2026-12-15T09:30:00Z", ""));
  EXPECT_EQ(m_ctrl.status()->label, "");
  EXPECT_EQ(m_ctrl.status()->state, "running");
}

TEST_F(ControllerStatusTest, TimesThatAreNotTimes) {
  // Neither string parses as a time. The state doesn't depend on them: the start time is left out
  // and the offset is zero.
  m_ctrl.recordStatus(running("x", "", "yesterday", "later"));
  const auto status = m_ctrl.status();
  EXPECT_EQ(status->state, "running");
  EXPECT_FALSE(status->startedAt.has_value());
  EXPECT_EQ(status->offset, 0ns);
}

TEST_F(ControllerStatusTest, AServiceTimeCenturiesOffDoesNotOverflow) {
  // 1700 lies about 326 years before the fake clock, while 64-bit nanoseconds reach only about 292
  // years, so the difference is held at the lowest value instead of wrapping round.
  m_ctrl.recordStatus(running("x", "", "1700-01-01T00:00:00Z", "1700-01-01T00:00:00Z"));
  EXPECT_EQ(m_ctrl.status()->offset, nanoseconds::min());
}

TEST_F(ControllerStatusTest, IdleUnlessEnabledActiveAndInASession) {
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
    // Built anew each turn, because change() breaks one condition for good.
    WorkspacePayload workspace = running("x", "p", "2026-12-15T09:30:00Z", "2026-12-15T10:00:00Z");
    c.change(workspace);
    m_ctrl.recordStatus(workspace);
    const auto status = m_ctrl.status();
    EXPECT_EQ(status->state, "idle");
    EXPECT_EQ(status->label, "");
    // Left out even where the payload still has a session with a valid start, as in "module off".
    EXPECT_FALSE(status->startedAt.has_value());
    EXPECT_EQ(status->offset, 0ns);
  }
}

TEST_F(ControllerStatusTest, SignedOutSnapshotAndOldSnapshotsStayIntact) {
  m_ctrl.recordStatus(running("Writing", "", "2026-12-15T09:30:00Z", ""));
  const auto before = m_ctrl.status();
  // Moves the clock so that the two snapshots can be told apart by their checked times.
  m_clock.advance(5s);
  m_ctrl.recordSignedOut();
  EXPECT_EQ(before->state, "running");  // a reader holding the old snapshot keeps it whole
  EXPECT_EQ(m_ctrl.status()->state, "signedOut");
  EXPECT_EQ(m_ctrl.status()->label, "");
  EXPECT_EQ(m_ctrl.status()->checked, before->checked + 5s);
}

}  // namespace
