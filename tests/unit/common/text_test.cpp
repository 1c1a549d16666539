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

TEST(TextTest, FirstCharacterReadsWellFormedUtf8Only) {
  struct Case {
    std::string_view text;
    char32_t code;
    std::size_t length;
    bool wellFormed;
  };
  const Case cases[] = {
      {"a", U'a', 1, true},
      {"\u00e9x", U'\u00e9', 2, true},
      {"\u20ac", U'\u20ac', 3, true},
      {"\U0001F600", U'\U0001F600', 4, true},
      {"\xEF\xBF\xBD", U'\uFFFD', 3, true},       // U+FFFD written out is well-formed
      {"\xC0\x80", U'\uFFFD', 1, false},          // overlong NUL: C0 never starts one
      {"\xE0\x80\xAF", U'\uFFFD', 1, false},      // overlong "/"
      {"\xED\xA0\x80", U'\uFFFD', 1, false},      // a surrogate
      {"\xF4\x90\x80\x80", U'\uFFFD', 1, false},  // past U+10FFFF
      {"\xE2\x82", U'\uFFFD', 2, false},          // cut short: the start is one subpart
      {"\xE2\x82x", U'\uFFFD', 2, false},
      {"\xF0\x9F\x98x", U'\uFFFD', 3, false},
      {"\x80", U'\uFFFD', 1, false},  // a lone continuation byte
      {"\xFF", U'\uFFFD', 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    const Utf8Char got = firstCharacter(c.text);
    EXPECT_EQ(got.code, c.code);
    EXPECT_EQ(got.length, c.length);
    EXPECT_EQ(got.wellFormed, c.wellFormed);
  }
  EXPECT_TRUE(isUnicodeSpace(U'\u3000'));
  EXPECT_TRUE(isUnicodeSpace(U'\t'));
  EXPECT_FALSE(isUnicodeSpace(U'\u200B'));
}

// Broken UTF-8 reads as one U+FFFD per maximal subpart, as the WHATWG Encoding Standard
// decodes it; countCharacters counts the same characters.
TEST(TextTest, DecodingReplacesEachMaximalSubpart) {
  struct Case {
    std::string_view text;
    std::u32string_view read;
  };
  const Case cases[] = {
      {"", U""},
      {"abc", U"abc"},
      {"\u00e9\u20ac\U0001F600", U"\u00e9\u20ac\U0001F600"},  // 2, 3 and 4 bytes
      // Unicode's own example (table 3-8): subparts of 3, 2, 1, 1, 1 and 1 bytes.
      {"a\xF1\x80\x80\xE1\x80\xC2"
       "b\x80"
       "c\x80\xBF"
       "d",
       U"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
      {"\xC0\xAF", U"\uFFFD\uFFFD"},                      // overlong: every byte
      {"\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},            // overlong
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},            // a surrogate
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\xF5\x80", U"\uFFFD\uFFFD"},                      // a lead byte that never starts one
      {"\xF0\x9F\x98", U"\uFFFD"},                        // cut by the end
      {"\xF0\x9F\x98\xC3\xA9", U"\uFFFD\u00e9"},          // cut, then a new start
      {"\xE2\x82\xE2\x82\xAC", U"\uFFFD\u20ac"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    std::u32string read;
    for (std::string_view rest = c.text; !rest.empty();) {
      const Utf8Char character = firstCharacter(rest);
      read += character.code;
      rest.remove_prefix(character.length);
    }
    EXPECT_EQ(read, c.read);
    EXPECT_EQ(countCharacters(c.text), c.read.size());
  }
}

TEST(TextTest, ClipUtf16) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string clipped;
  };
  const Case cases[] = {
      {"abcd", 4, "abcd"},   // fits exactly
      {"abcde", 4, "abc…"},  // limit − 1 characters and the ellipsis
      {"\u00e9\u00e9\u00e9\u00e9\u00e9", 4,
       "\u00e9\u00e9\u00e9…"},              // counted in characters, not bytes
      {"ab\U0001F600", 4, "ab\U0001F600"},  // two units that fit
      {"ab\U0001F600c", 4, "ab…"},          // two units that would reach the limit
      {"a\xFF"
       "bcd",
       4,
       "a\xFF"
       "b…"},  // a broken byte counts one and stays
      {"a\xE2\x82"
       "bcd",
       4,
       "a\xE2\x82"
       "b…"},  // so does a sequence cut short: one U+FFFD, as Windows is given it
      {"", 4, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(clipUtf16(c.text, c.limit), c.clipped);
  }
}

}  // namespace
