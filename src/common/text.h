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

// The number of Unicode characters in UTF-8 `text`: every byte that does not continue a
// character counts as one.
std::size_t countCharacters(std::string_view text);

// The first character of UTF-8 `text` (not empty): its code point and its length in bytes.
// A byte that does not begin a well-formed sequence (overlong forms, surrogates and code
// points past U+10FFFF included) reads as U+FFFD, one byte long.
struct Utf8Char {
  char32_t code;
  std::size_t length;
};
Utf8Char firstCharacter(std::string_view text);

// Appends code point `code` to `out` in UTF-8; a surrogate or a value past U+10FFFF as U+FFFD.
void appendUtf8(std::string& out, char32_t code);

// Whether `code` is white space by Unicode's White_Space property: the ASCII white space
// and the characters listed for trimSpace.
bool isUnicodeSpace(char32_t code);
