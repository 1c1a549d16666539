#include "common/rfc3339.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono;

TEST(Rfc3339Test, Accepted) {
  const TimePoint base = sys_days(2026y / December / 15) + 10h;
  struct Case {
    std::string text;
    TimePoint time;
  };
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

}  // namespace
