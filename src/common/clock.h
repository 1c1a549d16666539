#pragma once

#include <chrono>
#include <cstdint>

using SteadyTime = std::chrono::steady_clock::time_point;  // a point on the monotonic clock

// Time as the program reads it, behind a seam so waiting logic can be tested without
// waiting.
class Clock {
 public:
  virtual ~Clock() = default;
  // Wall-clock time in nanoseconds since the Unix epoch.
  virtual std::int64_t wallNanos() = 0;
  // Monotonic time, for measuring elapsed time.
  virtual std::chrono::steady_clock::time_point steadyNow() = 0;
  virtual void sleepFor(std::chrono::milliseconds duration) = 0;
};

// The real clocks of the machine.
Clock& systemClock();

// Wall-clock time in nanoseconds since the Unix epoch, from the real clock.
std::int64_t wallNanosNow();
