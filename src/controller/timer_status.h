#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "common/rfc3339.h"

// What the tray shows of the timer.
enum class TrayState { kUnknown, kIdle, kRunning, kSignedOut };

// Work the timer can be started on again: a project, an activity and a description.
struct TimerWork {
  std::string projectId;
  std::string activityId;   // "" for none
  std::string description;  // "" for none
  std::string label;        // the description, else the project's name
  bool operator==(const TimerWork&) const = default;
};

// One snapshot of the timer for the tray. Never changed once published.
struct TimerStatus {
  TrayState state = TrayState::kUnknown;
  std::string label;                   // the running session's description, else its project name
  std::optional<TimePoint> startedAt;  // none when not running or not a time
  std::chrono::nanoseconds offset{0};  // the service's clock minus this computer's
  TimePoint checked;                   // when the snapshot was taken, by this computer's clock
  std::string accountId;               // the workspace it shows; "" when signed out
  std::string sessionId;               // the running session's; "" when none runs or not known
  // The running session's work, when it could be started again from here.
  std::optional<TimerWork> running;
  // The most recent work that can be started again from here (its project listed and not
  // asking for a location); none when there is none.
  std::optional<TimerWork> recent;
  bool waiting = false;  // a timer command waits in the outbox for the service
};
