/*
 * Backs the clock interface with the standard library's clocks and one shared, stateless object.
 */
#include "common/clock.h"

#include <thread>

namespace {

class SystemClock final : public Clock {
 public:
  std::int64_t wallNanos() override { return wallNanosNow(); }
  std::chrono::steady_clock::time_point steadyNow() override {
    return std::chrono::steady_clock::now();
  }
  void sleepFor(std::chrono::milliseconds duration) override {
    std::this_thread::sleep_for(duration);
  }
};

}  // namespace

Clock& systemClock() {
  static SystemClock clock;
  return clock;
}

std::int64_t wallNanosNow() {
  // The system clock's tick differs between platforms, so the count is converted to nanoseconds
  // first.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}
