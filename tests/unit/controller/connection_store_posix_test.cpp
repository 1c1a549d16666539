/*
 * Checks what saving and reading a sign-in does to files, folders and their modes on a POSIX
 * system. XDG_CONFIG_HOME points into a temporary directory, so the key that protects the data is
 * kept there and not in the user's real configuration. The data and the key have separate folders;
 * the tests change one of them behind the store's back and see what the next read or save makes of
 * it. An unusable file is reported through takeNotice, a failed save through the returned error.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "controller/connection_store.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kUnreadable =
    "Your saved sign-in could not be read on this computer. Sign in again.";

// Uses lstat, which doesn't follow links, so a link at the path shows as a link. The result holds
// the file type besides the permission bits, hence the 07777 mask in the callers.
mode_t modeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info.st_mode;
}

// A data folder and a key folder of the test's own.
class ConnectionStorePosixTest : public testing::Test {
 protected:
  fs::path dataFolder() const { return m_dir.path() / "cache" / "Vel" / "TimeTracker"; }
  fs::path keyFolder() const { return m_dir.path() / "config" / "Vel" / "TimeTracker"; }
  fs::path storePath() const { return dataFolder() / "connection.dat"; }

  // Stays first: the members below build their values from its path, and members are initialised
  // in declaration order.
  TempDir m_dir;
  ScopedEnv m_config{"XDG_CONFIG_HOME", (m_dir.path() / "config").string()};
  ConnectionStore m_store{storePath().string()};
};

TEST_F(ConnectionStorePosixTest, FileOfAnotherUserIsDeletedWithTheNotice) {
  {
    // Another configuration folder means another key. The scope ends before the read, which
    // therefore looks for the key in the fixture's own folder and can't open the file.
    ScopedEnv otherUser("XDG_CONFIG_HOME", (m_dir.path() / "other-user").string());
    ASSERT_OK(m_store.saveConnection({.Token = "theirs"}));
  }
  EXPECT_FALSE(m_store.readConnection().has_value());
  EXPECT_FALSE(fs::exists(storePath()));
  EXPECT_EQ(m_store.takeNotice(), kUnreadable);
}

// What stands at connection.dat.tmp is never written through: a leftover file's mode would
// be carried over by the rename, and a planted link would overwrite an unrelated file.
TEST_F(ConnectionStorePosixTest, LeftoverTemporaryFileIsNotReused) {
  const fs::path temp = storePath().string() + ".tmp";
  const fs::path unrelated = m_dir.path() / "unrelated";
  struct Case {
    std::string name;
    std::function<void()> plant;
  };
  const Case cases[] = {
      {"file readable by all",
       [&] {
         fs::create_directories(dataFolder());
         { std::ofstream(temp) << "left over"; }
         fs::permissions(temp, fs::perms(0644));
       }},
      {"link to an unrelated file", [&] { fs::create_symlink(unrelated, temp); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the connection.dat of the case before, so that the file checked below comes from this
    // turn's save.
    fs::remove_all(dataFolder());
    fs::create_directories(dataFolder());
    { std::ofstream(unrelated) << "unrelated"; }
    c.plant();
    ASSERT_OK(m_store.saveConnection({.Token = "t"}));
    EXPECT_TRUE(S_ISREG(modeOf(storePath())));
    EXPECT_EQ(modeOf(storePath()) & 07777, 0600u);
    EXPECT_EQ(readFile(unrelated), "unrelated");
    EXPECT_EQ(m_store.readConnection().value().Token, "t");
  }
}

TEST_F(ConnectionStorePosixTest, WideFoldersAreNarrowedBySaving) {
  for (const fs::path& folder : {dataFolder(), keyFolder()}) {
    SCOPED_TRACE(folder);
    fs::create_directories(folder);
    // Set by chmod, so the folder starts at 0755 whatever the umask is.
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    ASSERT_OK(m_store.saveConnection({.Token = "t"}));
    EXPECT_EQ(modeOf(folder) & 07777, 0700u);
  }
}

TEST_F(ConnectionStorePosixTest, DataFolderOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  fs::create_directories(dataFolder());
  // Root could still write here, so the refusal has to come from a check of the folder's owner,
  // not from a failed write.
  ASSERT_EQ(chown(dataFolder().c_str(), 65534, 65534), 0);
  const auto saved = m_store.saveConnection({.Token = "t"});
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().Message, "The folder " + dataFolder().string() +
                                       " belongs to another user, so nothing is saved in it.");
  EXPECT_TRUE(fs::is_empty(dataFolder()));
}

// A damaged or exposed key is replaced: what it protected reads as unreadable once, and
// saving works again at once.
TEST_F(ConnectionStorePosixTest, UnfitKeyLosesTheSignInButNotTheNextSave) {
  const fs::path key = keyFolder() / "protect.key";
  struct Case {
    std::string name;
    std::function<void()> spoil;
  };
  // Both spoil the key after a save: one by its length, the other by its mode alone, with the
  // bytes unchanged.
  const Case cases[] = {
      {"cut short", [&] { fs::resize_file(key, 16); }},
      {"readable by all", [&] { fs::permissions(key, fs::perms(0644)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_OK(m_store.saveConnection({.Token = "old"}));
    c.spoil();
    EXPECT_FALSE(m_store.readConnection().has_value());
    EXPECT_EQ(m_store.takeNotice(), kUnreadable);
    ASSERT_OK(m_store.saveConnection({.Token = "new"}));
    EXPECT_EQ(m_store.readConnection().value().Token, "new");
    // The new key doesn't take over the 0644 of the one it replaces.
    EXPECT_EQ(modeOf(key) & 07777, 0600u);
  }
}

TEST_F(ConnectionStorePosixTest, ProtectionFailureSpeaksOfThisComputer) {
  // With neither variable set there is no place for the key, so protection fails before
  // connection.dat is written.
  ScopedEnv noConfig("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv noHome("HOME", std::nullopt);
  const auto saved = m_store.saveConnection({.Token = "t"});
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().Message, "Your sign-in could not be protected on this computer.");
  EXPECT_EQ(saved.error().Status, 0);
  EXPECT_FALSE(fs::exists(storePath()));
}

}  // namespace
