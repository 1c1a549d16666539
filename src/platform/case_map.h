#pragma once

#include <string>
#include <string_view>

// UTF-8 `text` with every character lower-cased by Unicode's simple case mapping, as the
// system knows it ("ÅSA" becomes "åsa"); bytes that are not well-formed UTF-8 are kept as
// they were.
std::string lowerCase(std::string_view text);

// The simple lower-case mapping of one code point; the code point itself when it has none.
char32_t lowerCodePoint(char32_t code);
