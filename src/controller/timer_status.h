#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "common/rfc3339.h"

// What the tray shows of the timer.
enum class TrayState { kUnknown, kIdle, kRunning, kSignedOut };

// One snapshot of the timer for the tray. Never changed once published.
struct TimerStatus {
  TrayState state = TrayState::kUnknown;
  std::string label;                   // the running session's description, else its project name
  std::optional<TimePoint> startedAt;  // none when not running or not a time
  std::chrono::nanoseconds offset{0};  // the service's clock minus this computer's
  TimePoint checked;                   // when the snapshot was taken, by this computer's clock
};
