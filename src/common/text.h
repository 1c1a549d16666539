#pragma once

#include <string>
#include <string_view>

// `text` without the white space at either end: ASCII white space (space, tab, line feed,
// vertical tab, form feed, carriage return) and Unicode's (U+0085, U+00A0, U+1680,
// U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000) written in UTF-8.
std::string_view trimSpace(std::string_view text);

inline constexpr bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline constexpr bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
// The value of the hexadecimal digit `c`, in either case; -1 for any other byte.
inline constexpr int hexDigitValue(char c) {
  if (isAsciiDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `c` lower-cased when it is an ASCII capital "A" to "Z"; any other byte as it was.
inline constexpr char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
// `text` with the ASCII capitals lower-cased; every other byte as it was.
std::string lowerAscii(std::string_view text);

// Appends `byte` as two hexadecimal digits, letters in `letters` case.
enum class HexCase { kLower, kUpper };
void appendHex(std::string& out, unsigned char byte, HexCase letters = HexCase::kLower);

// Reading UTF-8. Where the bytes are not well-formed (overlong forms, surrogates, code points
// past U+10FFFF, a sequence cut short, bytes that never start one), each maximal subpart
// reads as one U+FFFD: the longest start of a well-formed sequence there, or one byte when
// none starts there. This is the rule of the WHATWG Encoding Standard and of Unicode's
// recommended practice, and the JSON library's when it writes such bytes.

// The first character of `text` (not empty): its code point and its length in bytes.
struct Utf8Char {
  char32_t code;
  std::size_t length;      // 1 to 4; for a replacement, the maximal subpart's length (1 to 3)
  bool wellFormed = true;  // false when `code` is U+FFFD standing for broken bytes
};
Utf8Char firstCharacter(std::string_view text);

// The number of characters in `text`, read as above.
std::size_t countCharacters(std::string_view text);

// Appends code point `code` to `out` in UTF-8; a surrogate or a value past U+10FFFF as U+FFFD.
void appendUtf8(std::string& out, char32_t code);

// Whether `code` is white space by Unicode's White_Space property: the ASCII white space
// and the characters listed for trimSpace.
bool isUnicodeSpace(char32_t code);

// `text` as one line: control characters (U+0000–U+001F, U+007F–U+009F) as spaces and every
// run of white space as one space, none at either end.
std::string oneLine(std::string_view text);

// `text` cut to at most `limit` UTF-16 units: unchanged when it fits, else the characters
// before the one that would reach the limit, and "…". A character outside the Basic
// Multilingual Plane counts 2; every other one counts 1, and so does each maximal subpart of
// broken UTF-8, which toWide turns into one U+FFFD.
std::string clipUtf16(std::string_view text, std::size_t limit);
