// The tray's tooltip and its background refresh through a real controller against the
// scripted fake service, with the controller's clock in the test's hands.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "fake_clock.h"
#include "service_app.h"

namespace {

using namespace std::chrono_literals;

// A workspace whose timer runs "Write docs", started 65 minutes before the service's time,
// which is 3 hours ahead of the test clock's start (2023-11-14T22:13:20Z).
constexpr const char* kRunningWorkspace =
    R"({"account":{"id":"acc","name":"Team"},"module":{"enabled":true,"can_enable":false},)"
    R"("timer":{"active":true,"state_version":3,"server_time":"2023-11-15T01:13:20Z",)"
    R"("session":{"id":"s1","description":"Write docs","started_at":"2023-11-15T00:08:20Z"}}})";

constexpr const char* kIdleWorkspace =
    R"({"account":{"id":"acc","name":"Team"},"module":{"enabled":true,"can_enable":false},)"
    R"("timer":{"active":false,"state_version":4,"server_time":"2023-11-15T01:13:30Z"}})";

class TrayTooltipTest : public testing::Test {
 protected:
  void SetUp() override { m.store({.Token = "tok", .AccountID = "acc", .Pending = std::nullopt}); }

  TimePoint now() { return TimePoint(std::chrono::nanoseconds(m_clock.wallNanos())); }
  std::string tooltip() { return m.ctrl.TrayTooltip(now()); }
  std::size_t requestCount() const { return m.service.requests().size(); }

  // Waits for a snapshot other than `before` to be published.
  void waitForSnapshot(const std::shared_ptr<const TimerStatus>& before) {
    for (int i = 0; i < 2000 && m.ctrl.status() == before; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_NE(m.ctrl.status(), before);
  }

  // Has the tooltip find the snapshot stale and waits for the refresh it starts. A refresh
  // that has just published may not have ended yet, and a tooltip then starts none: it is
  // asked again until a refresh has published.
  void refreshNow() {
    const auto before = m.ctrl.status();
    for (int i = 0; i < 2000 && m.ctrl.status() == before; ++i) {
      tooltip();
      std::this_thread::sleep_for(5ms);
    }
    ASSERT_NE(m.ctrl.status(), before);
  }

  FakeClock m_clock;
  ServiceApp m{m_clock};
};

TEST_F(TrayTooltipTest, FirstAskStartsExactlyOneRefresh) {
  m.service.enqueue({.body = kRunningWorkspace, .delay = 300ms});
  for (int i = 0; i < 20; ++i) EXPECT_EQ(tooltip(), "Velkora Time Tracker");
  waitForSnapshot(nullptr);
  EXPECT_EQ(requestCount(), 1u);
  EXPECT_EQ(m.service.requests()[0].target, "/api/v1/mobile/time-tracker/workspace?account_id=acc");
  EXPECT_EQ(tooltip(), "Velkora Time Tracker: Write docs 1:05");
  m_clock.advance(60s);
  EXPECT_EQ(tooltip(), "Velkora Time Tracker: Write docs 1:06");
  EXPECT_EQ(requestCount(), 1u);
}

TEST_F(TrayTooltipTest, StaleOnlyAfterNinetySeconds) {
  m.service.enqueue({.body = kRunningWorkspace});
  refreshNow();
  const auto fresh = m.ctrl.status();
  m_clock.advance(90s);
  tooltip();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(requestCount(), 1u);  // exactly 90 s old is still fresh
  EXPECT_EQ(m.ctrl.status(), fresh);

  m_clock.advance(1ns);
  m.service.enqueue({.body = kRunningWorkspace});
  refreshNow();
  EXPECT_EQ(requestCount(), 2u);
}

TEST_F(TrayTooltipTest, AFailedRefreshKeepsTheTextForAnotherNinetySeconds) {
  m.service.enqueue({.body = kRunningWorkspace});
  refreshNow();
  m_clock.advance(91s);
  m.service.enqueue({.status = 503});
  refreshNow();
  EXPECT_EQ(requestCount(), 2u);
  EXPECT_EQ(tooltip(), "Velkora Time Tracker: Write docs 1:06");
  m_clock.advance(90s);
  tooltip();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(requestCount(), 2u);
}

TEST_F(TrayTooltipTest, AClockSetBackMakesTheSnapshotStale) {
  m.service.enqueue({.body = kRunningWorkspace});
  refreshNow();
  m_clock.advance(-10min);
  m.service.enqueue({.body = kRunningWorkspace});
  refreshNow();
  EXPECT_EQ(requestCount(), 2u);
}

TEST_F(TrayTooltipTest, AFailedFirstRefreshLeavesTheBareName) {
  m.service.enqueue({.status = 500});
  refreshNow();
  EXPECT_EQ(m.ctrl.status()->state, TrayState::kUnknown);
  EXPECT_EQ(tooltip(), "Velkora Time Tracker");
}

TEST_F(TrayTooltipTest, RevokedSignInSignsOut) {
  m.service.enqueue({.status = 401, .body = R"({"message":"Unauthenticated."})"});
  refreshNow();
  EXPECT_EQ(tooltip(), "Velkora Time Tracker: not signed in");
  EXPECT_EQ(m.storedText(), "");
  EXPECT_EQ(actionData(m.act("load"))["notice"],
            "You have been signed out of Velkora. Sign in again.");
}

TEST_F(TrayTooltipTest, NoSignInMeansSignedOutWithoutAsking) {
  std::filesystem::remove(m.storePath());
  refreshNow();
  EXPECT_EQ(tooltip(), "Velkora Time Tracker: not signed in");
  EXPECT_EQ(requestCount(), 0u);
}

TEST_F(TrayTooltipTest, ARefreshAfterALoadAsksNothing) {
  m.service.enqueue({.body = kRunningWorkspace});
  m.service.enqueue({.body = R"({"data":[]})"});
  ASSERT_EQ(actionData(m.act("load"))["ready"], true);
  const std::size_t afterLoad = requestCount();
  m.ctrl.RefreshStatus();  // as a refresh that waited behind the load would
  EXPECT_EQ(requestCount(), afterLoad);
}

// The computer woke or changed networks: the kept connection goes, and the snapshot, however
// young, is renewed at once on a new one.
TEST_F(TrayTooltipTest, ANetworkChangeRenewsTheSnapshotAtOnceOnANewConnection) {
  m.service.enqueue({.body = kRunningWorkspace, .keepAlive = true});
  refreshNow();
  m_clock.advance(10s);
  m.service.enqueue({.body = kIdleWorkspace});
  const auto before = m.ctrl.status();
  m.ctrl.NetworkChanged();
  waitForSnapshot(before);
  const auto requests = m.service.requests();
  ASSERT_EQ(requests.size(), 2u);
#ifndef _WIN32
  // Windows pools connections by session, and a new session has none; Wine's WinHTTP keeps one
  // pool for the whole process, so there the kept connection may be used again.
  EXPECT_NE(requests[1].connection, requests[0].connection);
#endif
  EXPECT_EQ(tooltip(), "Velkora Time Tracker: no timer running");
}

// A refresh that was on its way when the network changed, and then failed, does not count
// as the renewal: the next tooltip asks again, rather than 90 s later.
TEST_F(TrayTooltipTest, ARefreshThatFailedAcrossANetworkChangeIsAskedAgain) {
  m.service.enqueue({.body = kRunningWorkspace});
  refreshNow();
  m_clock.advance(91s);
  m.service.enqueue({.status = 503, .delay = 200ms});
  const auto before = m.ctrl.status();
  tooltip();
  for (int i = 0; i < 2000 && requestCount() < 2; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(requestCount(), 2u);
  m_clock.advance(1s);
  m.ctrl.NetworkChanged();  // the refresh on its way keeps the one background thread
  waitForSnapshot(before);
  m.service.enqueue({.body = kIdleWorkspace});
  refreshNow();
  EXPECT_EQ(requestCount(), 3u);
  EXPECT_EQ(tooltip(), "Velkora Time Tracker: no timer running");
}

}  // namespace
