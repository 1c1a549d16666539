// Stop and Continue chosen in the tray, through a real controller against the scripted fake
// service: what reaches the service, what the tray's snapshot shows after, and how a failure
// is told.
#include "app/tray_actions.h"

#include <gtest/gtest.h>

#include <atomic>

#include "fake_clock.h"
#include "service_app.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kTrayStopPath = "/api/v1/mobile/time-tracker/timer/stop";
constexpr const char* kTrayStartPath = "/api/v1/mobile/time-tracker/timer/start";
constexpr const char* kTrayWorkspacePath = "/api/v1/mobile/time-tracker/workspace";

// A workspace answer with `timer` and `recent`. Of its projects p2 asks for a location.
std::string trayWorkspace(const std::string& timer, const std::string& recent = "[]") {
  return R"({"account":{"id":"acc","name":"A"},"module":{"enabled":true},"timer":)" + timer +
         R"(,"projects":[{"id":"p1","name":"Web"},{"id":"p2","name":"Site","location_policy":"required"}],)"
         R"("activities":[{"id":"a1","name":"Dev"}],"recent":)" +
         recent + "}";
}

std::string trayRunning(const std::string& sessionId) {
  return R"({"active":true,"state_version":8,"server_time":"2023-11-14T22:13:20Z","session":{"id":")" +
         sessionId +
         R"(","project_id":"p1","project_name":"Web","description":"Write docs","started_at":"2023-11-14T21:13:20Z"}})";
}

constexpr const char* kTrayIdle =
    R"({"active":false,"state_version":7,"server_time":"2023-11-14T22:13:20Z"})";
// Recent work: first a project that asks for a location, which the tray can't start.
constexpr const char* kTrayRecent =
    R"([{"project_id":"p2","description":"On site"},{"project_id":"p1","activity_id":"a1","description":"Review"}])";

class TrayActionsTest : public testing::Test {
 protected:
  void SetUp() override {
    m.store({.Token = "tok", .AccountID = "acc", .Pending = std::nullopt});
    actions.watch([this] { ++changes; });
  }
  void TearDown() override { actions.watch(nullptr); }

  // The snapshot after the service answered a refresh with `answer`.
  TraySnapshot shownAfterRefresh(const std::string& answer) {
    m.service.enqueue({.body = answer});
    m.ctrl.RefreshStatus(true);
    return snapshot();
  }
  TraySnapshot snapshot() { return actions.snapshot(m_clock.wallNanos()); }
  // Chooses `command` in a menu drawn from `shown` and waits for it to end.
  void choose(TrayCommand command, const TraySnapshot& shown) {
    actions.act(command, shown);
    ASSERT_TRUE(waitUntil([&] { return !snapshot().busy; }));
  }
  // The requests since the first `from`, as "METHOD PATH".
  std::vector<std::string> requestsFrom(std::size_t from) const {
    std::vector<std::string> seen;
    const auto all = m.service.requests();
    for (std::size_t i = from; i < all.size(); ++i) {
      seen.push_back(all[i].method + " " + all[i].target.substr(0, all[i].target.find('?')));
    }
    return seen;
  }

  FakeClock m_clock;
  ServiceApp m{m_clock};
  TrayActions actions{m.ctrl};
  std::atomic<int> changes{0};
};

TEST_F(TrayActionsTest, AStopIsTheWorkspaceReadAndOneStopAndShowsAtOnce) {
  const TraySnapshot shown = shownAfterRefresh(trayWorkspace(trayRunning("s1"), kTrayRecent));
  ASSERT_NE(shown.timer, nullptr);
  EXPECT_EQ(shown.timer->sessionId, "s1");
  EXPECT_EQ(shown.tip, "Velkora Time Tracker: Write docs 1:00");

  m.service.enqueue({.body = trayWorkspace(trayRunning("s1"), kTrayRecent), .delay = 200ms});
  m.service.enqueue({.body = R"({"timer":{"active":false,"state_version":9}})"});
  const int changesBefore = changes.load();
  actions.act(TrayCommand::kStop, shown);
  EXPECT_TRUE(snapshot().busy);
  actions.act(TrayCommand::kStop, shown);  // a second click while the first is under way
  ASSERT_TRUE(waitUntil([&] { return !snapshot().busy; }));
  EXPECT_GE(changes.load(), changesBefore + 2);  // began and ended

  EXPECT_EQ(requestsFrom(1), (std::vector<std::string>{"GET " + std::string(kTrayWorkspacePath),
                                                       "POST " + std::string(kTrayStopPath)}));
  const Json body = readJson(m.service.requests().back().body).value_or(nullptr);
  EXPECT_EQ(body["session_id"], "s1");
  EXPECT_EQ(body["expected_version"], 8);

  // Told without asking the service again: nothing runs, and the stopped work is the one to
  // continue.
  const TraySnapshot after = snapshot();
  EXPECT_EQ(after.tip, "Velkora Time Tracker: no timer running");
  EXPECT_EQ(after.failures, 0u);
  ASSERT_TRUE(after.timer->recent.has_value());
  EXPECT_EQ(*after.timer->recent, (TimerWork{"p1", "", "Write docs", "Write docs"}));
  EXPECT_EQ(m.service.requests().size(), 3u);
  EXPECT_FALSE(readJson(m.storedText()).value_or(nullptr)["pending"].is_object());
}

TEST_F(TrayActionsTest, AContinueStartsTheMostRecentWorkTheTrayCanStartAndLearnsItsSession) {
  const TraySnapshot shown = shownAfterRefresh(trayWorkspace(kTrayIdle, kTrayRecent));
  ASSERT_TRUE(shown.timer->recent.has_value());
  EXPECT_EQ(*shown.timer->recent, (TimerWork{"p1", "a1", "Review", "Review"}));

  m.service.enqueue({.body = trayWorkspace(kTrayIdle, kTrayRecent)});
  m.service.enqueue({.body = R"({"timer":{"active":true,"state_version":8}})"});
  m.service.enqueue({.body = trayWorkspace(trayRunning("s9"), kTrayRecent)});
  ASSERT_NO_FATAL_FAILURE(choose(TrayCommand::kContinue, shown));
  // Told at once, then renewed: the service names the session it started.
  ASSERT_TRUE(waitUntil([&] { return snapshot().timer->sessionId == "s9"; }));
  EXPECT_EQ(requestsFrom(1), (std::vector<std::string>{"GET " + std::string(kTrayWorkspacePath),
                                                       "POST " + std::string(kTrayStartPath),
                                                       "GET " + std::string(kTrayWorkspacePath)}));
  const Json body = readJson(m.service.requests()[2].body).value_or(nullptr);
  EXPECT_EQ(body["project_id"], "p1");
  EXPECT_EQ(body["activity_id"], "a1");
  EXPECT_EQ(body["description"], "Review");
  EXPECT_EQ(snapshot().failures, 0u);
}

TEST_F(TrayActionsTest, AFailureIsToldWithThePagesWordsAndTheSnapshotIsRenewed) {
  const TraySnapshot shown = shownAfterRefresh(trayWorkspace(trayRunning("s1")));

  // Stopped and started again on another device: nothing is sent, and the tray learns of it.
  m.service.enqueue({.body = trayWorkspace(trayRunning("s2"))});
  m.service.enqueue({.body = trayWorkspace(trayRunning("s2"))});
  ASSERT_NO_FATAL_FAILURE(choose(TrayCommand::kStop, shown));
  EXPECT_EQ(snapshot().failures, 1u);
  EXPECT_EQ(snapshot().failure, "This timer was already stopped or changed on another device.");
  ASSERT_TRUE(waitUntil([&] { return snapshot().timer->sessionId == "s2"; }));
  TraySnapshot after = snapshot();
  EXPECT_EQ(requestsFrom(1), (std::vector<std::string>{"GET " + std::string(kTrayWorkspacePath),
                                                       "GET " + std::string(kTrayWorkspacePath)}));

  // No word from the service: the stop waits in the outbox, and the snapshot says so.
  m.service.enqueue({.body = trayWorkspace(trayRunning("s2"))});
  m.service.enqueue({.status = 503});
  m.service.enqueue({.body = trayWorkspace(trayRunning("s2"))});
  ASSERT_NO_FATAL_FAILURE(choose(TrayCommand::kStop, after));
  ASSERT_TRUE(waitUntil([&] { return m.service.requests().size() == 6; }));  // the renewal
  after = snapshot();
  EXPECT_EQ(after.failures, 2u);
  EXPECT_EQ(after.failure, "Velkora could not complete that (error 503). Try again shortly.");
  EXPECT_TRUE(after.timer->waiting);
  EXPECT_TRUE(readJson(m.storedText()).value_or(nullptr)["pending"].is_object());
}

}  // namespace
