#pragma once

#include <string>
#include <string_view>

// UTF-8 `text` with every character lower-cased by Unicode's simple case mapping ("ÅSA"
// becomes "åsa"); bytes that are not well-formed UTF-8 are kept as they were. The same bytes
// on every platform: the mapping is the program's own table, not the system's.
std::string lowerCase(std::string_view text);

// The simple lower-case mapping of one code point, as the Unicode version that
// caseMapUnicodeVersion names has it; the code point itself when it has none.
char32_t lowerCodePoint(char32_t code);

// The version of Unicode whose simple lower-case mappings the table holds, as "15.0.0".
std::string_view caseMapUnicodeVersion();
