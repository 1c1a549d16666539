#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/protect.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;

TEST(ProtectPosixTest, KeyIsPrivateAndAnotherKeyCannotRead) {
  TempDir home;
  std::optional<ScopedEnv> config;
  config.emplace("XDG_CONFIG_HOME", (home.path() / "first").string());
  const auto sealed = protectBytes("secret");
  ASSERT_OK(sealed);

  const fs::path folder = home.path() / "first" / "Vel" / "TimeTracker";
  struct stat info {};
  ASSERT_EQ(stat((folder / "protect.key").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 32);
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // Another user (another key) can't read it, and has no key made by reading.
  config.emplace("XDG_CONFIG_HOME", (home.path() / "second").string());
  EXPECT_FALSE(unprotectBytes(*sealed).has_value());
  EXPECT_FALSE(fs::exists(home.path() / "second" / "Vel" / "TimeTracker" / "protect.key"));
  ASSERT_OK(protectBytes("other"));
  EXPECT_FALSE(unprotectBytes(*sealed).has_value());

  config.emplace("XDG_CONFIG_HOME", (home.path() / "first").string());
  EXPECT_EQ(unprotectBytes(*sealed).value(), "secret");
}

TEST(ProtectPosixTest, EmptyDataRoundTrips) {
  const auto sealed = protectBytes("");
  ASSERT_OK(sealed);
  EXPECT_EQ(unprotectBytes(*sealed).value(), "");
}

TEST(ProtectPosixTest, AnyChangedByteFails) {
  const auto sealed = protectBytes("the token");
  ASSERT_OK(sealed);
  for (std::size_t i = 0; i < sealed->size(); ++i) {
    std::string damaged = *sealed;
    damaged[i] = static_cast<char>(damaged[i] ^ 0x01);
    EXPECT_FALSE(unprotectBytes(damaged).has_value()) << "byte " << i;
  }
}

}  // namespace
