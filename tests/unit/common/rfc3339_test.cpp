/*
 * Tests the parsing of RFC 3339 timestamps into UTC time points with nanosecond precision. One
 * table holds accepted forms, one list holds rejected ones, and a last table probes both ends of
 * the representable range, where the offset and the fraction decide whether a time fits.
 */
#include "common/rfc3339.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace std::chrono;

TEST(Rfc3339Test, Accepted) {
  const TimePoint base = sys_days(2026y / December / 15) + 10h;
  struct Case {
    std::string text;
    TimePoint time;
  };
  // The offset is subtracted to reach UTC: 04:30 at -05:30 is 10:00, and midnight on the 16th at
  // +14:00 is 10:00 on the 15th. The tenth digit of a fraction is dropped.
  const Case cases[] = {
      {"2026-12-15T10:00:00Z", base},
      {"2026-12-15t10:00:00z", base},
      {"2026-12-15T12:00:00+02:00", base},
      {"2026-12-15T04:30:00-05:30", base},
      {"2026-12-15T10:00:00.5Z", base + 500ms},
      {"2026-12-15T10:00:00.123456789Z", base + 123456789ns},
      {"2026-12-15T10:00:00.1234567891Z", base + 123456789ns},
      {"2026-12-16T00:00:00+14:00", base},
      {"1970-01-01T00:00:00Z", TimePoint{}},
      {"2024-02-29T00:00:00Z", TimePoint(sys_days(2024y / February / 29))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto time = parseRfc3339(c.text);
    ASSERT_TRUE(time.has_value());
    EXPECT_EQ(*time, c.time);
  }
}

TEST(Rfc3339Test, Rejected) {
  // The form is strict: seconds, an offset with a colon and a "T" are required, and nothing may
  // follow. Second 60 is refused, as is 29 February in 2023, which is not a leap year.
  for (const std::string_view text : {
           "",
           "2026-12-15",
           "2026-12-15T10:00:00",
           "2026-12-15 10:00:00Z",
           "2026-12-15T10:00Z",
           "2026-13-01T00:00:00Z",
           "2023-02-29T00:00:00Z",
           "2026-12-15T24:00:00Z",
           "2026-12-15T10:60:00Z",
           "2026-12-15T10:00:60Z",
           "2026-12-15T10:00:00.Z",
           "2026-12-15T10:00:00+0200",
           "2026-12-15T10:00:00+24:00",
           "2026-12-15T10:00:00Z ",
           "2026-12-15T10:00:00ZZ",
           "26-12-15T10:00:00Z",
           "2026-12-15T10:00:00+02:00x",
           "soon",
       }) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parseRfc3339(text).has_value());
  }
}

// 64 bits of nanoseconds reach from 1677 to 2262: a time outside is not a time, like any
// other text that does not parse.
TEST(Rfc3339Test, OnlyTimesThatFitInNanoseconds) {
  const TimePoint last = TimePoint::max();
  const TimePoint first = TimePoint::min();
  struct Case {
    std::string_view text;
    std::optional<TimePoint> time;
  };
  // The limit applies to the final UTC time, not to its parts. 01:47:16.854775807+02:00 on 12
  // April fits once two hours are taken off. At the lower end, 00:12:43 alone is out of range and
  // only its fraction brings it back in, so whole seconds cannot be turned into nanoseconds first.
  const Case cases[] = {
      {"2262-04-11T23:47:16.854775807Z", last},
      {"2262-04-11T23:47:16.8547758079Z", last},  // digits beyond nanoseconds are dropped
      {"2262-04-12T01:47:16.854775807+02:00", last},
      {"2262-04-11T23:47:16.854775808Z", std::nullopt},
      {"2262-04-11T23:47:17Z", std::nullopt},
      {"2262-04-11T23:47:16.854775807-00:01", std::nullopt},
      {"2262-04-11T23:00:00-23:59", std::nullopt},
      {"9999-12-31T23:59:59Z", std::nullopt},
      {"9999-12-31T23:59:59.999999999-23:59", std::nullopt},
      {"1677-09-21T00:12:43.145224192Z", first},
      {"1677-09-20T23:12:43.145224192-01:00", first},
      {"1677-09-21T00:12:43.145224191Z", std::nullopt},
      {"1677-09-21T00:12:43Z", std::nullopt},
      {"1677-09-21T00:12:43.145224192+00:01", std::nullopt},
      {"1677-09-21T23:00:00+23:59", std::nullopt},
      {"0000-01-01T00:00:00Z", std::nullopt},
      {"0000-01-01T00:00:00+23:59", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto time = parseRfc3339(c.text);
    ASSERT_EQ(time.has_value(), c.time.has_value());
    if (c.time.has_value()) {
      EXPECT_EQ(*time, *c.time);
    }
  }
}

}  // namespace
