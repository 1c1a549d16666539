#pragma once

#include <chrono>
#include <string_view>

#include "common/result.h"

using TimePoint = std::chrono::sys_time<std::chrono::nanoseconds>;

// Parses an RFC 3339 date-time ("2026-12-15T10:00:00Z", "2026-12-15T10:00:00.25+02:00"):
// fractional seconds of any length, "Z" or a numeric offset. Fails on anything else,
// impossible dates and times included, and on times a TimePoint can't hold (before
// 1677-09-21T00:12:43.145224192Z or after 2262-04-11T23:47:16.854775807Z).
Result<TimePoint> parseRfc3339(std::string_view text);

// a − b, clamped to what std::chrono::nanoseconds holds (about ±292 years), where the plain
// difference would overflow.
std::chrono::nanoseconds saturatingDifference(TimePoint a, TimePoint b);

// a + b, clamped the same way.
std::chrono::nanoseconds saturatingSum(std::chrono::nanoseconds a, std::chrono::nanoseconds b);
