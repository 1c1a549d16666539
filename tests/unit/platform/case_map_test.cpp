#include "platform/case_map.h"

#include <gtest/gtest.h>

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

}  // namespace
