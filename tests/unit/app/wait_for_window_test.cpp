#include "app/wait_for_window.h"

#include <gtest/gtest.h>

#include "fake_clock.h"

namespace {

using namespace std::chrono_literals;

class WaitForWindowTest : public testing::Test {
 protected:
  // The first window's process, ending after `runTime`.
  std::function<void()> processEndingAfter(std::chrono::milliseconds runTime) {
    return [this, runTime] { m_clock.advance(runTime); };
  }

  // Runs `event` once, as soon as the clock has passed `second`, as if it happened then.
  void at(std::int64_t second, std::function<void()> event) {
    m_events.emplace_back(second, std::move(event));
    m_clock.everySecond = [this](std::int64_t now) {
      for (auto& [when, run] : m_events) {
        if (run && now >= when) std::exchange(run, nullptr)();
      }
    };
  }

  PageLiveness m_page;
  FakeClock m_clock;
  std::vector<std::pair<std::int64_t, std::function<void()>>> m_events;
};

TEST_F(WaitForWindowTest, ProcessThatRanTenSecondsTakesTheWindowWithIt) {
  waitForWindow(processEndingAfter(12s), m_page, m_clock);
  EXPECT_EQ(m_clock.elapsedSeconds(), 12);
  waitForWindow(processEndingAfter(10s), m_page, m_clock);
  EXPECT_EQ(m_clock.elapsedSeconds(), 22);
}

TEST_F(WaitForWindowTest, PageThatNeverSpeaksEndsWaitingAfterFiveMinutes) {
  struct Case {
    std::string name;
    std::optional<std::chrono::milliseconds> processRunTime;  // none: no browser process
    std::int64_t endsAt;
  };
  const Case cases[] = {
      {"no browser process", std::nullopt, 300},
      {"process handed off at once", 0ms, 300},
      // The time spent waiting for the process counts too.
      {"process ended after 2 s", 2s, 300},
      {"process ended after 9.5 s", 9500ms, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    std::function<void()> firstWindow;
    if (c.processRunTime.has_value()) {
      firstWindow = [&clock, runTime = *c.processRunTime] { clock.advance(runTime); };
    }
    waitForWindow(firstWindow, m_page, clock);
    EXPECT_EQ(clock.elapsedSeconds(), c.endsAt);
  }
}

TEST_F(WaitForWindowTest, PageThatKeepsSendingActionsKeepsTheProgramRunning) {
  // A keep-alive every 20 s for an hour, then silence.
  for (std::int64_t second = 20; second <= 3600; second += 20) {
    at(second, [this, second] { m_page.lastSeen.store(m_clock.wallAt(second)); });
  }
  waitForWindow(processEndingAfter(2s), m_page, m_clock);
  EXPECT_EQ(m_clock.elapsedSeconds(), 3600 + 300);
}

TEST_F(WaitForWindowTest, ClosingNoticeEndsWaitingAfterFifteenSeconds) {
  at(5, [this] { m_page.lastSeen.store(m_clock.wallAt(5)); });
  // Between two wake-ups: the grace still counts from the notice itself.
  at(37, [this] { m_page.closing.store(m_clock.wallAt(37)); });
  waitForWindow(nullptr, m_page, m_clock);
  EXPECT_EQ(m_clock.elapsedSeconds(), 52);
}

TEST_F(WaitForWindowTest, ActionAfterClosingNoticeCancelsIt) {
  at(40, [this] { m_page.closing.store(m_clock.wallAt(40)); });
  at(50, [this] {  // the page was reloaded
    m_page.lastSeen.store(m_clock.wallAt(50));
    m_page.closing.store(0);
  });
  waitForWindow(nullptr, m_page, m_clock);
  EXPECT_EQ(m_clock.elapsedSeconds(), 350);  // now only the silence after the action counts
}

TEST_F(WaitForWindowTest, AnIdleWaitWakesEveryFiveSeconds) {
  int wakeUps = 0;
  m_clock.everySecond = [&wakeUps](std::int64_t) { ++wakeUps; };
  waitForWindow(nullptr, m_page, m_clock);
  EXPECT_EQ(m_clock.elapsedSeconds(), 300);
  EXPECT_EQ(wakeUps, 61);  // 60 five-second sleeps, then the one past the deadline
}

}  // namespace
