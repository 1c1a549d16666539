// UTF-8 to UTF-16 and back for the system's calls.
#include "platform/wide_win.h"

#include <gtest/gtest.h>

namespace {

TEST(WideTest, ConversionsBothWaysAndBrokenUtf8) {
  EXPECT_EQ(toWide("Velkora \u00e9\U0001F600"), L"Velkora \u00e9\U0001F600");
  EXPECT_EQ(fromWide(L"Velkora \u00e9\U0001F600"), "Velkora \u00e9\U0001F600");
  // Broken UTF-8: one U+FFFD for each maximal subpart, as the tooltip's length counts them.
  EXPECT_EQ(toWide("a\xE2\x82"
                   "b\xF0\x9F\x98\xFF"),
            L"a\uFFFDb\uFFFD\uFFFD");
}

}  // namespace
