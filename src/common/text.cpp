#include "common/text.h"

#include <algorithm>
#include <array>

namespace {

// The UTF-8 forms of the white space characters beyond ASCII.
constexpr std::array<std::string_view, 19> kWideSpaces = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
    "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A",
    "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};

bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The length of the white space character at the start (or end) of `text`, or 0.
std::size_t spaceLength(std::string_view text, bool atStart) {
  if (text.empty()) return 0;
  if (isAsciiSpace(atStart ? text.front() : text.back())) return 1;
  for (const auto space : kWideSpaces) {
    if (atStart ? text.starts_with(space) : text.ends_with(space)) return space.size();
  }
  return 0;
}

}  // namespace

std::string_view trimSpace(std::string_view text) {
  while (const std::size_t n = spaceLength(text, /*atStart=*/true)) text.remove_prefix(n);
  while (const std::size_t n = spaceLength(text, /*atStart=*/false)) text.remove_suffix(n);
  return text;
}

std::string lowerASCII(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return out;
}

std::size_t countCharacters(std::string_view text) {
  return static_cast<std::size_t>(std::ranges::count_if(
      text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}
