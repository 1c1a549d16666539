#include "app/wait_for_window.h"

#include "server/app_server.h"

namespace {

using std::chrono::seconds;

constexpr auto kFirstWindowRunTime = seconds(10);
constexpr auto kPollInterval = seconds(1);
constexpr std::int64_t kClosingGraceNanos = 15'000'000'000;
constexpr std::int64_t kIdleNanos = 300'000'000'000;
constexpr auto kIdle = seconds(300);

}  // namespace

void waitForWindow(const std::function<void()>& waitForFirstWindow, const AppServer& server,
                   Clock& clock) {
  const auto start = clock.steadyNow();
  if (waitForFirstWindow) {
    waitForFirstWindow();
    // A browser that hands the window to one already running ends at once; only a
    // process that lived a while took the window with it.
    if (clock.steadyNow() - start >= kFirstWindowRunTime) return;
  }
  for (;;) {
    clock.sleepFor(kPollInterval);
    const std::int64_t now = clock.wallNanos();
    const std::int64_t closing = server.closing.load();
    const std::int64_t lastSeen = server.lastSeen.load();
    if (closing != 0 && now - closing > kClosingGraceNanos) return;
    if (lastSeen == 0 && clock.steadyNow() - start > kIdle) return;
    if (lastSeen != 0 && now - lastSeen > kIdleNanos) return;
  }
}
