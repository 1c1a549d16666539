#include "app/wait_for_window.h"

#include <algorithm>

namespace {

using std::chrono::seconds;

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

constexpr auto kFirstWindowRunTime = seconds(10);
// Shorter than the closing grace, so a notice is always seen before its grace ends.
constexpr auto kLongestSleep = seconds(5);
constexpr auto kClosingGrace = seconds(15);
constexpr auto kIdle = seconds(300);

// A sleep that ends just past `left`, the time until a moment that must have passed.
milliseconds sleepPast(nanoseconds left) {
  return std::chrono::ceil<milliseconds>(std::max(left, nanoseconds(0))) + milliseconds(1);
}

}  // namespace

void waitForWindow(const std::function<void()>& waitForFirstWindow, const PageLiveness& page,
                   Clock& clock) {
  const auto start = clock.steadyNow();
  if (waitForFirstWindow) {
    waitForFirstWindow();
    // A browser that hands the window to one already running ends at once; only a
    // process that lived a while took the window with it.
    if (clock.steadyNow() - start >= kFirstWindowRunTime) return;
  }
  for (;;) {
    const nanoseconds now(clock.wallNanos());
    const nanoseconds closing(page.closing.load());
    const nanoseconds lastSeen(page.lastSeen.load());
    const nanoseconds sinceStart = clock.steadyNow() - start;
    if (closing.count() != 0 && now - closing > kClosingGrace) return;
    if (lastSeen.count() == 0 && sinceStart > kIdle) return;
    if (lastSeen.count() != 0 && now - lastSeen > kIdle) return;
    milliseconds sleep = kLongestSleep;
    if (closing.count() != 0) sleep = std::min(sleep, sleepPast(closing + kClosingGrace - now));
    sleep = std::min(
        sleep, sleepPast(lastSeen.count() != 0 ? lastSeen + kIdle - now : kIdle - sinceStart));
    clock.sleepFor(sleep);
  }
}
