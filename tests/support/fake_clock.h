#pragma once

#include <atomic>
#include <functional>
#include <stdexcept>

#include "common/clock.h"

// Time that passes only when the code under test sleeps, or the test says so. After each
// sleep, `everySecond` sees the whole seconds elapsed since the start.
class FakeClock final : public Clock {
 public:
  static constexpr std::int64_t kSecond = 1'000'000'000;

  explicit FakeClock(std::int64_t wallStartNanos = 1'700'000'000 * kSecond)
      : m_wallStart(wallStartNanos) {}

  std::int64_t wallNanos() override { return m_wallStart + m_elapsed; }
  std::chrono::steady_clock::time_point steadyNow() override {
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(m_elapsed));
  }
  void sleepFor(std::chrono::milliseconds duration) override {
    advance(duration);
    if (m_elapsed > 100'000 * kSecond) throw std::runtime_error("waited forever");
    if (everySecond) everySecond(elapsedSeconds());
  }

  // Also from another thread, as the fake service's while it answers.
  void advance(std::chrono::nanoseconds duration) { m_elapsed += duration.count(); }
  std::int64_t elapsedSeconds() const { return m_elapsed / kSecond; }
  // Wall-clock nanoseconds at `seconds` after the start.
  std::int64_t wallAt(std::int64_t seconds) const { return m_wallStart + seconds * kSecond; }

  std::function<void(std::int64_t seconds)> everySecond;

 private:
  std::int64_t m_wallStart;
  std::atomic<std::int64_t> m_elapsed = 0;
};
