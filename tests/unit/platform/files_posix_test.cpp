/*
 * Checks on a real file system that private files end up with mode 0600 and private folders with
 * 0700, whatever stood there before. Each case works in a new TempDir, plants a starting state,
 * makes one call and then looks at the modes and contents left behind. Modes are set with chmod
 * after creation, since the umask would otherwise take bits away from them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "test_util.h"
#include "users_posix.h"

namespace {

namespace fs = std::filesystem;

// Looks at the path itself and not at what a link points to, so a symbolic link left in place
// shows up as one. If lstat fails, the result stays all zero and the failure is recorded.
struct stat lstatOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info;
}

// The file is written privately first and then given the mode the case needs. A failed ASSERT
// leaves this helper but not the test that called it.
void writeWithMode(const fs::path& path, const std::string& content, mode_t mode) {
  ASSERT_OK(writePrivateFile(path.string(), content));
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// Whatever stands where the file goes is replaced: its mode is not kept and a symbolic
// link is not followed.
TEST(FilesPosixTest, PrivateFileReplacesWhatStandsThere) {
  struct Case {
    std::string name;
    std::function<void(const fs::path& target, const fs::path& other)> plant;
  };
  // The leftover's content is longer than "new", so writing over it without cutting it short would
  // leave a tail that the content check sees.
  const Case cases[] = {
      {"nothing", [](const fs::path&, const fs::path&) {}},
      {"a leftover file readable by all",
       [](const fs::path& target, const fs::path&) {
         writeWithMode(target, "old and longer than the new", 0644);
       }},
      {"a link to another file",
       [](const fs::path& target, const fs::path& other) { fs::create_symlink(other, target); }},
      {"a link to nowhere",
       [](const fs::path& target, const fs::path& other) {
         fs::create_symlink(other.string() + ".missing", target);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path target = dir.path() / "file.tmp";
    const fs::path other = dir.path() / "unrelated";
    writeWithMode(other, "unrelated", 0644);
    c.plant(target, other);

    ASSERT_OK(writePrivateFile(target.string(), "new"));
    const struct stat info = lstatOf(target);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    // The mask 07777 takes in the setuid, setgid and sticky bits too, so none of them may be left
    // over either.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(readFile(target), "new");
    // Had the write gone through a link, this file would hold "new", or the missing target of the
    // dangling link would now exist.
    EXPECT_EQ(readFile(other), "unrelated");
    EXPECT_FALSE(fs::exists(other.string() + ".missing"));
  }
}

TEST(FilesPosixTest, PrivateFolderIsCreatedOrNarrowed) {
  struct Case {
    std::string name;
    std::optional<mode_t> existing;  // none: the folder is not there yet
  };
  const Case cases[] = {
      {"missing", std::nullopt}, {"private already", 0700},       {"readable by all", 0755},
      {"writable by all", 0777}, {"readable by the group", 0750},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // A parent mode that differs from 0700 makes it visible if the call narrows more than the
    // folder it was asked for.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const fs::path folder = dir.path() / "Vel" / "TimeTracker";
    if (c.existing.has_value()) {
      fs::create_directories(folder);
      ASSERT_EQ(chmod(folder.c_str(), *c.existing), 0);
    }
    ASSERT_OK(createPrivateDirectories(folder.string()));
    EXPECT_EQ(lstatOf(folder).st_mode & 07777, 0700u);
    EXPECT_EQ(lstatOf(dir.path()).st_mode & 07777, 0755u);  // not ours to change
  }
}

TEST(FilesPosixTest, FolderOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  TempDir dir;
  const fs::path folder = dir.path() / "TimeTracker";
  fs::create_directories(folder);
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  ASSERT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);

  const auto made = createPrivateDirectories(folder.string());
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error().message, "The folder " + folder.string() +
                                      " belongs to another user, so nothing is saved in it.");
  // Root could have changed the mode, so the unchanged 0755 shows that the refusal comes from the
  // owner check and leaves the folder as it was.
  EXPECT_EQ(lstatOf(folder).st_mode & 07777, 0755u);
}

}  // namespace
