#include "platform/case_map.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "test_util.h"

namespace {

TEST(CaseMapTest, LowerCasesEveryScriptByTheSimpleMapping) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"Ann.Lee@Example.COM", "ann.lee@example.com"},
      {"\u00C5SA@EX\u00C4MPLE.com", "\u00E5sa@ex\u00E4mple.com"},  // ÅSA, Ä
      {"\u03A3\u0391\u03A3", "\u03C3\u03B1\u03C3"},                // ΣΑΣ: no final form
      {"\u0416\u0410\u0420", "\u0436\u0430\u0440"},                // ЖАР
      {"\U00010400x", "\U00010428x"},                              // beyond 16 bits
      {"\u00DF\u00E5", "\u00DF\u00E5"},                            // nothing to lower
      // Where the systems' own tables disagree, Unicode's simple mapping: never the full
      // one (U+0130 is not "i" and a combining dot) and never a language's (no dotless i).
      {"\u0130", "i"},                   // LATIN CAPITAL LETTER I WITH DOT ABOVE
      {"\u1E9E", "\u00DF"},              // LATIN CAPITAL LETTER SHARP S
      {"\u1C90\u1CBF", "\u10D0\u10FF"},  // Georgian Mtavruli to Mkhedruli
      {"\u212A", "k"},                   // KELVIN SIGN
      {"\u2126", "\u03C9"},              // OHM SIGN
      {"A\xFF\xC3"
       "B",
       "a\xFF\xC3"
       "b"},  // broken bytes stay
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(lowerCase(c.in), c.out);
  }
}

// "U+00C5".
std::string caseMapCodeName(char32_t code) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code));
  return name;
}

// The Unicode version of the character database that `unicodeData` belongs to, from the
// first line of DerivedAge.txt beside it ("# DerivedAge-15.0.0.txt"); "" when there is none.
std::string caseMapDatabaseVersion(const std::filesystem::path& unicodeData) {
  const std::vector<std::string> lines = readLines(unicodeData.parent_path() / "DerivedAge.txt");
  if (lines.empty()) return "";
  std::string_view first = lines.front();
  constexpr std::string_view kPrefix = "# DerivedAge-";
  constexpr std::string_view kSuffix = ".txt";
  if (!first.starts_with(kPrefix) || !first.ends_with(kSuffix)) return "";
  first.remove_prefix(kPrefix.size());
  first.remove_suffix(kSuffix.size());
  return std::string(first);
}

// Checks the table against the character database itself, as Debian's unicode-data package
// installs it: every code point with a simple lower-case mapping (field 13 of UnicodeData.txt)
// lowers to it, and every other one, up to U+10FFFF, is left as it is.
TEST(CaseMapTest, FollowsEverySimpleMappingOfTheCharacterDatabase) {
  // Under Wine the Linux root is drive Z:. Each platform finds nothing at the other's path.
  const std::filesystem::path candidates[] = {"/usr/share/unicode/UnicodeData.txt",
                                              "Z:/usr/share/unicode/UnicodeData.txt"};
  std::vector<std::string> lines;
  std::filesystem::path found;
  for (const std::filesystem::path& candidate : candidates) {
    lines = readLines(candidate);
    if (!lines.empty()) {
      found = candidate;
      break;
    }
  }
  if (lines.empty()) {
    GTEST_SKIP() << "no /usr/share/unicode/UnicodeData.txt: Debian's unicode-data package has "
                    "it (scripts/bootstrap installs it)";
  }
  const std::string version = caseMapDatabaseVersion(found);
  if (!version.empty() && version != caseMapUnicodeVersion()) {
    GTEST_SKIP() << found.string() << " is of Unicode " << version << ", the table of Unicode "
                 << caseMapUnicodeVersion() << ": tools/make_lower_case_table.py makes it anew";
  }

  std::map<char32_t, char32_t> mappings;
  for (const std::string& line : lines) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (std::size_t semicolon; (semicolon = line.find(';', at)) != std::string::npos;) {
      fields.push_back(line.substr(at, semicolon - at));
      at = semicolon + 1;
    }
    fields.push_back(line.substr(at));
    ASSERT_EQ(fields.size(), 15u) << line;
    if (fields[13].empty()) continue;
    mappings[static_cast<char32_t>(std::stoul(fields[0], nullptr, 16))] =
        static_cast<char32_t>(std::stoul(fields[13], nullptr, 16));
  }
  // The capitals of the Latin, Greek and Cyrillic alphabets alone are more than this: a
  // file that gave fewer was not read right.
  ASSERT_GT(mappings.size(), 200u);

  std::size_t wrong = 0;
  std::string shown;
  for (char32_t code = 0; code <= 0x10FFFF; ++code) {
    const auto mapping = mappings.find(code);
    const char32_t expected = mapping == mappings.end() ? code : mapping->second;
    const char32_t lower = lowerCodePoint(code);
    if (lower == expected) continue;
    // The first few are enough to see what went wrong; the count says how much.
    if (++wrong <= 20) {
      shown += "\n  " + caseMapCodeName(code) + " lowers to " + caseMapCodeName(lower) + ", not " +
               caseMapCodeName(expected);
    }
  }
  EXPECT_EQ(wrong, 0u) << "code points lowered otherwise than " << found.string()
                       << " says:" << shown;
}

}  // namespace
