#include "app/wait_for_window.h"

#include <gtest/gtest.h>

#include "controller/controller.h"
#include "fake_clock.h"
#include "server/app_server.h"

namespace {

using namespace std::chrono_literals;

class WaitForWindowTest : public testing::Test {
 protected:
  // The first window's process, ending after `runTime`.
  std::function<void()> processEndingAfter(std::chrono::milliseconds runTime) {
    return [this, runTime] { m_clock.advance(runTime); };
  }

  Controller m_ctrl{"connection.dat", "https://velkora.com", newHttpClient({})};
  std::unique_ptr<AppServer> m_app = newAppServer(m_ctrl, "127.0.0.1:1", {});
  FakeClock m_clock;
};

TEST_F(WaitForWindowTest, ProcessThatRanTenSecondsTakesTheWindowWithIt) {
  waitForWindow(processEndingAfter(12s), *m_app, m_clock);
  EXPECT_EQ(m_clock.elapsedSeconds(), 12);
  waitForWindow(processEndingAfter(10s), *m_app, m_clock);
  EXPECT_EQ(m_clock.elapsedSeconds(), 22);
}

TEST_F(WaitForWindowTest, PageThatNeverSpeaksEndsWaitingAfterFiveMinutes) {
  struct Case {
    std::string name;
    std::optional<std::chrono::milliseconds> processRunTime;  // none: no browser process
    std::int64_t endsAt;
  };
  const Case cases[] = {
      {"no browser process", std::nullopt, 301},
      {"process handed off at once", 0ms, 301},
      // The time spent waiting for the process counts too.
      {"process ended after 2 s", 2s, 301},
      {"process ended after 9.5 s", 9500ms, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    std::function<void()> firstWindow;
    if (c.processRunTime.has_value()) {
      firstWindow = [&clock, runTime = *c.processRunTime] { clock.advance(runTime); };
    }
    waitForWindow(firstWindow, *m_app, clock);
    EXPECT_EQ(clock.elapsedSeconds(), c.endsAt);
  }
}

TEST_F(WaitForWindowTest, PageThatKeepsSendingActionsKeepsTheProgramRunning) {
  // A keep-alive every 20 s for an hour, then silence.
  m_clock.everySecond = [this](std::int64_t seconds) {
    if (seconds % 20 == 0 && seconds <= 3600) m_app->lastSeen.store(m_clock.wallNanos());
  };
  waitForWindow(processEndingAfter(2s), *m_app, m_clock);
  EXPECT_EQ(m_clock.elapsedSeconds(), 3600 + 301);
}

TEST_F(WaitForWindowTest, ClosingNoticeEndsWaitingAfterFifteenSeconds) {
  m_clock.everySecond = [this](std::int64_t seconds) {
    if (seconds == 5) m_app->lastSeen.store(m_clock.wallAt(5));
    if (seconds == 40) m_app->closing.store(m_clock.wallAt(40));
  };
  waitForWindow(nullptr, *m_app, m_clock);
  EXPECT_EQ(m_clock.elapsedSeconds(), 56);  // the first poll more than 15 s after the notice
}

TEST_F(WaitForWindowTest, ActionAfterClosingNoticeCancelsIt) {
  m_clock.everySecond = [this](std::int64_t seconds) {
    if (seconds == 40) m_app->closing.store(m_clock.wallAt(40));
    if (seconds == 50) {  // the page was reloaded
      m_app->lastSeen.store(m_clock.wallAt(50));
      m_app->closing.store(0);
    }
  };
  waitForWindow(nullptr, *m_app, m_clock);
  EXPECT_EQ(m_clock.elapsedSeconds(), 351);  // now only the silence after the action counts
}

}  // namespace
