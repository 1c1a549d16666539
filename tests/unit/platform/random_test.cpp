#include "platform/random.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(RandomTest, HexHasTwoLowercaseDigitsPerByte) {
  for (const std::size_t n : {0u, 1u, 16u, 32u}) {
    const std::string hex = randomHex(n);
    EXPECT_EQ(hex.size(), 2 * n);
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
  }
}

TEST(RandomTest, DrawsDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) seen.insert(randomHex(16));
  EXPECT_EQ(seen.size(), 100u);
}

TEST(RandomTest, AllDigitsTurnUp) {
  // 4,096 digits from a working source hold every one of the 16; a stuck half-byte would not.
  const std::string hex = randomHex(2048);
  EXPECT_EQ(std::set<char>(hex.begin(), hex.end()).size(), 16u);
}

TEST(RandomTest, UUIDIsVersionFourOfTheRFCVariant) {
  std::set<char> variants;
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = randomUuid();
    ASSERT_EQ(id.size(), 36u) << id;
    for (const std::size_t dash : {8u, 13u, 18u, 23u}) EXPECT_EQ(id[dash], '-') << id;
    std::string digits = id;
    std::erase(digits, '-');
    EXPECT_EQ(digits.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    EXPECT_EQ(id[14], '4') << id;
    variants.insert(id[19]);
    seen.insert(id);
  }
  // The variant's two high bits are 10: the digit is 8, 9, a or b, and all four turn up.
  EXPECT_EQ(variants, (std::set<char>{'8', '9', 'a', 'b'}));
  EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
