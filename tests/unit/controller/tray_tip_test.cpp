/*
 * Checks the text that trayTip() makes of a TimerStatus and the present time. The fixed kNow
 * serves both as the present and as the time of the status, so durations come out the same on each
 * run. running() builds the statuses for the table of running timers, and utf16Length() measures
 * the tips, because their limit counts UTF-16 units and not the bytes of the UTF-8 string.
 */
#include "controller/tray_tip.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "controller/tray_status.h"

namespace {

using namespace std::chrono_literals;

const TimePoint kNow = TimePoint(1'700'000'000s);

// Steps through the text by whole UTF-8 characters. A code point above U+FFFF needs a surrogate
// pair, so a four-byte emoji counts as 2, while the three-byte "…" counts as 1.
std::size_t utf16Length(const std::string& text) {
  std::size_t units = 0;
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Char c = firstCharacter(std::string_view(text).substr(at));
    units += c.code > 0xFFFF ? 2 : 1;
    at += c.length;
  }
  return units;
}

TimerStatus running(std::string label, std::optional<TimePoint> startedAt,
                    std::chrono::nanoseconds offset = 0ns) {
  return {.state = TrayState::kRunning,
          .label = std::move(label),
          .startedAt = startedAt,
          .offset = offset,
          .checked = kNow};
}

TEST(TrayTipTest, States) {
  const TimerStatus empty{
      .state = TrayState::kUnknown, .label = "", .startedAt = {}, .offset = {}, .checked = kNow};
  const TimerStatus idle{
      .state = TrayState::kIdle, .label = "", .startedAt = {}, .offset = {}, .checked = kNow};
  const TimerStatus out{
      .state = TrayState::kSignedOut, .label = "", .startedAt = {}, .offset = {}, .checked = kNow};
  EXPECT_EQ(trayTip(nullptr, kNow), "Velkora Time Tracker");
  EXPECT_EQ(trayTip(&empty, kNow), "Velkora Time Tracker");
  EXPECT_EQ(trayTip(&idle, kNow), "Velkora Time Tracker: no timer running");
  EXPECT_EQ(trayTip(&out, kNow), "Velkora Time Tracker: not signed in");
}

TEST(TrayTipTest, RunningTimer) {
  struct Case {
    std::string name;
    TimerStatus status;
    std::string tip;
  };
  // The computer's clock is 3 h behind the service's: the offset puts it right.
  const auto serviceNow = kNow + 3h;
  const std::string letters200(200, 'a');
  // The time shown is now plus the offset minus the start, in hours and minutes with the seconds
  // dropped: (kNow + 3 h) - (kNow + 3 h - 65 min) is 1:05. The start centuries ago lies
  // 10,220,336,000 s before kNow, more than the 9,223,372,036 s that 64-bit nanoseconds hold, so
  // the tip stops at 2562047:47.
  const Case cases[] = {
      {"service time corrects a wrong clock", running("Write docs", serviceNow - 65min, 3h),
       "Velkora Time Tracker: Write docs 1:05"},
      {"hours are not capped", running("Long", kNow - 27h - 40min - 59s),
       "Velkora Time Tracker: Long 27:40"},
      {"a start in the future counts as now", running("Soon", serviceNow + 5min, 3h),
       "Velkora Time Tracker: Soon 0:00"},
      {"a start that is not a time", running("Odd", std::nullopt),
       "Velkora Time Tracker: Odd running"},
      // About 292 years, the most nanoseconds hold, instead of an overflow.
      {"a start centuries ago", running("Old", TimePoint(-8'520'336'000s)),
       "Velkora Time Tracker: Old 2562047:47"},
      {"and an offset that is the most too",
       running("Old", TimePoint(-8'520'336'000s), std::chrono::nanoseconds::max()),
       "Velkora Time Tracker: Old 2562047:47"},
      {"white space and control characters",
       running("\tPlan\n  the\u00A0\u0085next \x7F week ", kNow),
       "Velkora Time Tracker: Plan the next week 0:00"},
      {"C1 controls",
       running("a\xC2\x90"
               "b",
               kNow),
       "Velkora Time Tracker: a b 0:00"},
      {"nothing left", running(" \t\r\n", kNow), "Velkora Time Tracker: Timer 0:00"},
      {"no label", running("", kNow), "Velkora Time Tracker: Timer 0:00"},
      {"a long label is cut to the room left", running(letters200, kNow - 65min),
       "Velkora Time Tracker: " + std::string(99, 'a') + "… 1:05"},
      {"an emoji that would reach the limit is left out whole (98)",
       running(std::string(98, 'a') + "\U0001F600 more", kNow - 65min),
       "Velkora Time Tracker: " + std::string(98, 'a') + "… 1:05"},
      {"an emoji that would reach the limit is left out whole (99)",
       running(std::string(99, 'a') + "\U0001F600 more", kNow - 65min),
       "Velkora Time Tracker: " + std::string(99, 'a') + "… 1:05"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tip = trayTip(&c.status, kNow);
    EXPECT_EQ(tip, c.tip);
    EXPECT_LE(utf16Length(tip), 127u);
  }
  // The name with its colon and space takes 22 units, the cut label 99, the ellipsis 1 and " 1:05"
  // 5: 127 exactly. An emoji after 98 letters would bring the label to 100, so that tip ends at
  // 126.
  const TimerStatus longest = running(letters200, kNow - 65min);
  EXPECT_EQ(utf16Length(trayTip(&longest, kNow)), 127u);
}

}  // namespace
