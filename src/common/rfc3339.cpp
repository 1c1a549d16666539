#include "common/rfc3339.h"

#include <cstdint>
#include <limits>
#include <optional>

namespace {

// Reads `count` digits at `at` into `out`; false when they are not all digits.
bool readDigits(std::string_view text, std::size_t at, std::size_t count, int& out) {
  if (at + count > text.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

// `wholeSeconds` plus `fraction` nanoseconds (0 to 999'999'999) as nanoseconds since the
// epoch; none when that does not fit in 64 bits (before 1677-09-21 or after 2262-04-11).
std::optional<std::chrono::nanoseconds> toNanoseconds(std::int64_t wholeSeconds,
                                                      std::int64_t fraction) {
  constexpr std::int64_t kPerSecond = 1'000'000'000;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  // Before the epoch the fraction is carried as a negative part, so that the multiplication
  // below overflows only when the result itself is out of range.
  if (wholeSeconds < 0 && fraction > 0) {
    ++wholeSeconds;
    fraction -= kPerSecond;
  }
  if (wholeSeconds > kMax / kPerSecond || wholeSeconds < kMin / kPerSecond) return std::nullopt;
  const std::int64_t whole = wholeSeconds * kPerSecond;
  if ((fraction > 0 && whole > kMax - fraction) || (fraction < 0 && whole < kMin - fraction)) {
    return std::nullopt;
  }
  return std::chrono::nanoseconds(whole + fraction);
}

}  // namespace

Result<TimePoint> parseRfc3339(std::string_view text) {
  using namespace std::chrono;
  const auto invalid = [] { return makeError("The text is not an RFC 3339 time."); };

  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!readDigits(text, 0, 4, year) || text.size() < 20 || text[4] != '-' ||
      !readDigits(text, 5, 2, month) || text[7] != '-' || !readDigits(text, 8, 2, day) ||
      (text[10] != 'T' && text[10] != 't') || !readDigits(text, 11, 2, hour) || text[13] != ':' ||
      !readDigits(text, 14, 2, minute) || text[16] != ':' || !readDigits(text, 17, 2, second)) {
    return invalid();
  }
  const year_month_day date{std::chrono::year(year),
                            std::chrono::month(static_cast<unsigned>(month)),
                            std::chrono::day(static_cast<unsigned>(day))};
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return invalid();

  std::size_t at = 19;
  nanoseconds fraction{0};
  if (text[at] == '.') {
    ++at;
    const std::size_t start = at;
    std::int64_t scale = 100'000'000;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      fraction += nanoseconds((text[at] - '0') * scale);
      scale /= 10;
      ++at;
    }
    if (at == start) return invalid();
  }

  minutes offset{0};
  if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    int offsetHours = 0, offsetMinutes = 0;
    if (!readDigits(text, at + 1, 2, offsetHours) || at + 3 >= text.size() || text[at + 3] != ':' ||
        !readDigits(text, at + 4, 2, offsetMinutes) || offsetHours > 23 || offsetMinutes > 59) {
      return invalid();
    }
    offset = hours(offsetHours) + minutes(offsetMinutes);
    if (text[at] == '-') offset = -offset;
    at += 6;
  } else {
    return invalid();
  }
  if (at != text.size()) return invalid();

  // Whole seconds first: years 0000 to 9999 and any offset fit easily; only the step to
  // nanoseconds can leave the range a TimePoint holds.
  const seconds wholeSeconds =
      sys_days(date).time_since_epoch() + hours(hour) + minutes(minute) + seconds(second) - offset;
  const auto sinceEpoch = toNanoseconds(wholeSeconds.count(), fraction.count());
  if (!sinceEpoch.has_value()) return invalid();
  return TimePoint(*sinceEpoch);
}

std::chrono::nanoseconds saturatingDifference(TimePoint a, TimePoint b) {
  std::int64_t out = 0;
  if (__builtin_sub_overflow(a.time_since_epoch().count(), b.time_since_epoch().count(), &out)) {
    return a > b ? std::chrono::nanoseconds::max() : std::chrono::nanoseconds::min();
  }
  return std::chrono::nanoseconds(out);
}

std::chrono::nanoseconds saturatingSum(std::chrono::nanoseconds a, std::chrono::nanoseconds b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a.count(), b.count(), &out)) {
    return b.count() > 0 ? std::chrono::nanoseconds::max() : std::chrono::nanoseconds::min();
  }
  return std::chrono::nanoseconds(out);
}
