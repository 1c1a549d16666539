/*
 * Runs isTimezoneName over texts that do and do not have the shape of a zone name, by length (1 +
 * 63 = 64 bytes still match), first character and the characters after it.
 */
#include "controller/timezone.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TimezonePatternTest, WholeTextMustMatch) {
  struct Case {
    std::string text;
    bool matches;
  };
  const Case cases[] = {
      {"Europe/London", true},
      {"Etc/GMT+5", true},
      {"America/Argentina/Buenos_Aires", true},
      {"Etc/GMT-14", true},
      {"UTC", true},
      {"Z", true},
      {"a" + std::string(63, 'b'), true},
      {"a" + std::string(64, 'b'), false},
      {"", false},
      {"1UTC", false},
      {"/UTC", false},
      {"Europe/Lon don", false},
      {"UTC;", false},
      {"UTC\n", false},
      {"Europe/Zürich", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isTimezoneName(c.text), c.matches);
  }
  // The length is given so that the NUL stays in the text; read as a C string it would be "UTC",
  // which matches.
  EXPECT_FALSE(isTimezoneName(std::string_view("UTC\0", 4)));
}

}  // namespace
