#include "controller/timezone.h"

#include <algorithm>

namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isZoneCharacter(char c) {
  return isLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '+' || c == '-' || c == '/';
}

}  // namespace

bool TimezonePattern::matches(std::string_view text) const {
  return !text.empty() && text.size() <= 64 && isLetter(text.front()) &&
         std::all_of(text.begin() + 1, text.end(), isZoneCharacter);
}
