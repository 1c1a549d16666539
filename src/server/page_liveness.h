#pragma once

#include <atomic>
#include <cstdint>

// The page's signs of life, as the loopback server records them; without a tray icon they
// tell when the app window has gone (waitForWindow). Wall-clock nanoseconds since the Unix
// epoch; 0 when not set.
struct PageLiveness {
  std::atomic<std::int64_t> lastSeen{0};  // last action other than the closing notice
  std::atomic<std::int64_t> closing{0};   // last closing notice not followed by an action

  // An action from the page at `nowNanos`: it is alive, and not closing after all.
  void touch(std::int64_t nowNanos) {
    lastSeen.store(nowNanos);
    closing.store(0);
  }
};
