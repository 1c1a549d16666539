/*
 * Checks that protected bytes come back unchanged, that sealing the same text twice gives
 * different results, and that input which is cut, empty or never sealed is refused.
 */
#include "platform/protect.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace {

TEST(ProtectTest, RoundTripsAndDiffersEachTime) {
  // The explicit length 10 keeps the leading NUL: 3 special bytes plus the 7 of " binary". Without
  // it the string would be empty.
  for (const std::string& plain :
       {std::string("secret"), std::string("\0\xff\x01 binary", 10), std::string(100000, 'x')}) {
    SCOPED_TRACE(plain.size());
    const auto first = protectBytes(plain);
    ASSERT_OK(first);
    const auto second = protectBytes(plain);
    ASSERT_OK(second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(first->find(plain), std::string::npos);
    const auto back = unprotectBytes(*first);
    ASSERT_OK(back);
    EXPECT_EQ(*back, plain);
  }
}

TEST(ProtectTest, CutOrForeignBytesFail) {
  const auto sealed = protectBytes("the token");
  ASSERT_OK(sealed);
  EXPECT_FALSE(unprotectBytes(sealed->substr(0, sealed->size() / 2)).has_value());
  EXPECT_FALSE(unprotectBytes("").has_value());
  EXPECT_FALSE(unprotectBytes("plain text, never protected").has_value());
}

}  // namespace
