#pragma once

#include <string>
#include <string_view>

// `text` without the white space at either end: ASCII white space (space, tab, line feed,
// vertical tab, form feed, carriage return) and Unicode's (U+0085, U+00A0, U+1680,
// U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000) written in UTF-8.
std::string_view trimSpace(std::string_view text);

// `text` with the ASCII capitals "A" to "Z" lower-cased; every other byte as it was.
std::string lowerASCII(std::string_view text);

// The number of Unicode characters in UTF-8 `text`: every byte that does not continue a
// character counts as one.
std::size_t countCharacters(std::string_view text);
