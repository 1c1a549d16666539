/*
 * Checks the key file behind protectBytes and unprotectBytes, and that sealed data opens only with
 * the key that sealed it. XDG_CONFIG_HOME decides where the key lives, so pointing it at another
 * temporary folder acts as another user. Protecting creates or replaces the key, while reading
 * never creates one.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/protect.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;

TEST(ProtectPosixTest, KeyIsPrivateAndAnotherKeyCannotRead) {
  TempDir home;
  // Optional so that emplace destroys the old ScopedEnv before making the next one; the two
  // settings never overlap.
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
  // This read must come before anything is protected in the second folder, or the check for an
  // absent key would mean nothing.
  EXPECT_FALSE(unprotectBytes(*sealed).has_value());
  EXPECT_FALSE(fs::exists(home.path() / "second" / "Vel" / "TimeTracker" / "protect.key"));
  // Now the second folder has a valid key, so the next read fails because the key is wrong and not
  // because it is missing.
  ASSERT_OK(protectBytes("other"));
  EXPECT_FALSE(unprotectBytes(*sealed).has_value());

  config.emplace("XDG_CONFIG_HOME", (home.path() / "first").string());
  EXPECT_EQ(unprotectBytes(*sealed).value(), "secret");
}

// A key that is damaged, open to others or not a plain file of the user's is never used:
// reading with it fails, and the next protection replaces it with a new private key.
TEST(ProtectPosixTest, UnfitKeyIsReplacedNotUsed) {
  struct Case {
    std::string name;
    std::function<void(const fs::path& key)> spoil;
  };
  // Each case spoils one thing. 31 and 33 bytes sit on either side of the valid 32, and the
  // permission cases leave the content intact, so only the mode can be the reason for refusal.
  const Case cases[] = {
      {"cut short", [](const fs::path& key) { fs::resize_file(key, 31); }},
      {"too long", [](const fs::path& key) { fs::resize_file(key, 33); }},
      {"empty", [](const fs::path& key) { fs::resize_file(key, 0); }},
      {"readable by the group", [](const fs::path& key) { fs::permissions(key, fs::perms(0640)); }},
      {"readable by all", [](const fs::path& key) { fs::permissions(key, fs::perms(0604)); }},
      {"writable by the group", [](const fs::path& key) { fs::permissions(key, fs::perms(0620)); }},
      {"a link to the key",
       [](const fs::path& key) {
         // The link leads to the real key with its right size and mode, so being a link is all
         // that is wrong with it.
         fs::rename(key, key.string() + ".real");
         fs::create_symlink(key.string() + ".real", key);
       }},
      {"a folder",
       [](const fs::path& key) {
         fs::remove(key);
         fs::create_directory(key);
       }},
      {"a pipe",
       [](const fs::path& key) {
         fs::remove(key);
         // Opening a pipe for reading normally blocks until a writer comes, and there is none
         // here: a plain blocking open of the key would hang the test.
         ASSERT_EQ(mkfifo(key.c_str(), 0600), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    ScopedEnv config("XDG_CONFIG_HOME", home.string());
    const fs::path key = home.path() / "Vel" / "TimeTracker" / "protect.key";
    const auto sealed = protectBytes("secret");
    ASSERT_OK(sealed);
    // Read before the key is spoiled, to show later that the replacement is a new key and not the
    // old one repaired.
    const std::string oldKey = readFile(key);
    c.spoil(key);

    EXPECT_FALSE(unprotectBytes(*sealed).has_value());
    const auto resealed = protectBytes("again");
    ASSERT_OK(resealed);
    struct stat info {};
    ASSERT_EQ(lstat(key.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_size, 32);
    EXPECT_NE(readFile(key), oldKey);
    EXPECT_EQ(unprotectBytes(*resealed).value(), "again");
    // The key file is valid again, but data sealed with the old key stays unreadable.
    EXPECT_FALSE(unprotectBytes(*sealed).has_value());
  }
}

TEST(ProtectPosixTest, KeyOfAnotherUserIsReplaced) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  TempDir home;
  ScopedEnv config("XDG_CONFIG_HOME", home.string());
  const fs::path key = home.path() / "Vel" / "TimeTracker" / "protect.key";
  const auto sealed = protectBytes("secret");
  ASSERT_OK(sealed);
  // Size, content and mode stay as they were, and root can read the file regardless, so only the
  // owner check can refuse it.
  ASSERT_EQ(chown(key.c_str(), 65534, 65534), 0);

  EXPECT_FALSE(unprotectBytes(*sealed).has_value());
  ASSERT_OK(protectBytes("again"));
  struct stat info {};
  ASSERT_EQ(lstat(key.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, geteuid());
  EXPECT_FALSE(unprotectBytes(*sealed).has_value());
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
    // Flipping the lowest bit changes any byte value, for example 0x74 to 0x75, so no round
    // compares the data with itself.
    damaged[i] = static_cast<char>(damaged[i] ^ 0x01);
    EXPECT_FALSE(unprotectBytes(damaged).has_value()) << "byte " << i;
  }
}

}  // namespace
