#include "controller/sign_in_flow.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ValidEmailTest, Shapes) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"a@b.c", true},  // the shortest shape
      {"ann@example.com", true},
      {"@example.com", false},
      {"a@b.", false},  // three bytes after "@" are needed
      {"a@.c", false},
      {"a@.cd", true},  // ...and a "." anywhere after it
      {"a@bcd", false},
      {"a.b@cde", false},  // the "." must come after the "@"
      {"a@b@c.d", true},   // only the first "@" counts
      {"ann @example.com", false},
      {"ann@exa\tmple.com", false},
      {"ann@example.com\n", false},
      {"a@" + std::string(248, 'b') + ".com", true},   // 254 bytes
      {"a@" + std::string(249, 'b') + ".com", false},  // 255 bytes
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(validEmail(c.text), c.valid);
  }
}

TEST(DigitsOnlyTest, KeepsASCIIDigitsAlone) {
  EXPECT_EQ(digitsOnly("12 34-56"), "123456");
  EXPECT_EQ(digitsOnly(" 1a2b3 "), "123");
  EXPECT_EQ(digitsOnly("\u0661\u0662\u0663\u0664\u0665\u0666"), "");  // Arabic-Indic digits
  EXPECT_EQ(digitsOnly("\uFF11\uFF12"), "");                          // full-width digits
  EXPECT_EQ(digitsOnly(""), "");
}

}  // namespace
