#include "common/text.h"

#include <gtest/gtest.h>

namespace {

TEST(TextTest, TrimSpace) {
  struct Case {
    std::string_view text;
    std::string_view trimmed;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"  ann@example.com\n", "ann@example.com"},
      {"a b", "a b"},                          // inner space stays
      {"\u00A0\u3000tok\u2003\u2028", "tok"},  // no-break, ideographic, em, line separator
      {"\u0085x\u205F", "x"},
      {"\u200Bx", "\u200Bx"},    // a zero-width space is not white space
      {"\xE2\x80", "\xE2\x80"},  // half a character is left as it is
      {"\xC2\xA0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(trimSpace(c.text), c.trimmed);
  }
}

TEST(TextTest, LowerASCIILeavesOtherBytes) {
  EXPECT_EQ(lowerAscii("Ann.O'Brien@EXAMPLE.com"), "ann.o'brien@example.com");
  EXPECT_EQ(lowerAscii("\xC3\x89MILE@x"), "\xC3\x89mile@x");  // É stays: ASCII only
}

TEST(TextTest, CountCharacters) {
  EXPECT_EQ(countCharacters(""), 0u);
  EXPECT_EQ(countCharacters("abc"), 3u);
  EXPECT_EQ(countCharacters("\u00e9\u20ac\U0001F600"), 3u);  // 2, 3 and 4 bytes
}

TEST(TextTest, FirstCharacterReadsWellFormedUtf8Only) {
  struct Case {
    std::string_view text;
    char32_t code;
    std::size_t length;
  };
  const Case cases[] = {
      {"a", U'a', 1},
      {"\u00e9x", U'\u00e9', 2},
      {"\u20ac", U'\u20ac', 3},
      {"\U0001F600", U'\U0001F600', 4},
      {"\xC0\x80", U'\uFFFD', 1},          // overlong NUL
      {"\xE0\x80\xAF", U'\uFFFD', 1},      // overlong "/"
      {"\xED\xA0\x80", U'\uFFFD', 1},      // a surrogate
      {"\xF4\x90\x80\x80", U'\uFFFD', 1},  // past U+10FFFF
      {"\xE2\x82", U'\uFFFD', 1},          // cut short
      {"\xE2\x82x", U'\uFFFD', 1},
      {"\x80", U'\uFFFD', 1},  // a lone continuation byte
      {"\xFF", U'\uFFFD', 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    const Utf8Char got = firstCharacter(c.text);
    EXPECT_EQ(got.code, c.code);
    EXPECT_EQ(got.length, c.length);
  }
  EXPECT_TRUE(isUnicodeSpace(U'\u3000'));
  EXPECT_TRUE(isUnicodeSpace(U'\t'));
  EXPECT_FALSE(isUnicodeSpace(U'\u200B'));
}

}  // namespace
