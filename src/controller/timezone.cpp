/*
 * Tests the form of a time-zone name, not whether the zone exists: "Mars/Base" passes, "+05:00"
 * does not.
 */
#include "controller/timezone.h"

#include <algorithm>

#include "common/text.h"

namespace {

bool isZoneCharacter(char c) {
  return isAsciiLetter(c) || isAsciiDigit(c) || c == '_' || c == '+' || c == '-' || c == '/';
}

}  // namespace

bool isTimezoneName(std::string_view text) {
  // The empty test must come first, since front() and begin() + 1 need a character.
  return !text.empty() && text.size() <= 64 && isAsciiLetter(text.front()) &&
         std::all_of(text.begin() + 1, text.end(), isZoneCharacter);
}
