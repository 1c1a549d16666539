#include "platform/case_map.h"

#include "common/text.h"

std::string lowerCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Char c = firstCharacter(text.substr(at));
    const char32_t lower = lowerCodePoint(c.code);
    // Unchanged characters, broken bytes among them, are copied as they came.
    if (lower == c.code) {
      out.append(text.substr(at, c.length));
    } else {
      appendUtf8(out, lower);
    }
    at += c.length;
  }
  return out;
}
