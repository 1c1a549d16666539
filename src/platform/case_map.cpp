#include "platform/case_map.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "common/text.h"

namespace {

// Capitals with the same distance to their small letters: `first`, and the code points up
// to `first + span` (every other one when `everyOther`, as where capital and small letter
// alternate). Packed in eight bytes, so the whole table stays small.
struct LowerCaseRun {
  std::uint32_t first : 21;
  std::uint32_t span : 10;
  std::uint32_t everyOther : 1;
  std::int32_t delta;
};
static_assert(sizeof(LowerCaseRun) == 8);

// One table for every platform, so an address lower-cases to the same bytes on Windows as on
// Linux, whatever either system's own tables know.
#include "platform/lower_case_table.inc"

// The search takes the last run that begins at or before a code point, which is right only
// while the runs are in order and each ends before the next begins.
constexpr bool lowerCaseRunsAreApart() {
  for (std::size_t at = 1; at < std::size(kLowerCaseRuns); ++at) {
    const LowerCaseRun& before = kLowerCaseRuns[at - 1];
    if (before.first + before.span >= kLowerCaseRuns[at].first) return false;
  }
  return true;
}
static_assert(lowerCaseRunsAreApart());

}  // namespace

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

char32_t lowerCodePoint(char32_t code) {
  if (code < 0x80) return static_cast<char32_t>(lowerAscii(static_cast<char>(code)));
  // The last run that begins at or before `code`, if any.
  const auto after = std::ranges::upper_bound(
      kLowerCaseRuns, code, {}, [](const LowerCaseRun& run) { return char32_t{run.first}; });
  if (after == std::begin(kLowerCaseRuns)) return code;
  const LowerCaseRun& run = *std::prev(after);
  const char32_t offset = code - char32_t{run.first};
  if (offset > run.span || (run.everyOther != 0 && offset % 2 != 0)) return code;
  return static_cast<char32_t>(static_cast<std::int32_t>(code) + run.delta);
}

std::string_view caseMapUnicodeVersion() { return kLowerCaseUnicodeVersion; }
