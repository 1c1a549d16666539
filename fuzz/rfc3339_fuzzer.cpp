// Times from the service, and the arithmetic the timer and the tray do with them.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/rfc3339.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = parseRfc3339(text);
  if (!parsed.has_value()) return 0;
  const TimePoint now = std::chrono::time_point_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::time_point{});
  const auto elapsed = saturatingDifference(now, *parsed);
  (void)saturatingSum(elapsed, saturatingDifference(*parsed, now));
  (void)saturatingSum(elapsed, elapsed);
  return 0;
}
