/*
 * Checks which base folder appDataDir() picks: an absolute XDG_CACHE_HOME, else .cache under HOME,
 * else TMPDIR, else /tmp.
 */
#include <gtest/gtest.h>

#include "app/data_dir.h"
#include "test_util.h"

namespace {

TEST(DataDirTest, CacheFolderElseTemporaryFolder) {
  struct Case {
    std::string name;
    std::optional<std::string> xdgCache, home, tmp;
    std::string dir;
  };
  const Case cases[] = {
      {"XDG cache folder", "/x/cache", "/home/u", "/t", "/x/cache/Vel/TimeTracker"},
      {"relative XDG value ignored", "cache", "/home/u", "/t", "/home/u/.cache/Vel/TimeTracker"},
      {"home's cache folder", std::nullopt, "/home/u", "/t", "/home/u/.cache/Vel/TimeTracker"},
      {"no home: temporary folder", std::nullopt, "", "/t", "/t/Vel/TimeTracker"},
      {"nothing set", std::nullopt, std::nullopt, std::nullopt, "/tmp/Vel/TimeTracker"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A case's missing value removes the variable, so settings of the machine can't affect the
    // result; each round restores the old ones.
    ScopedEnv xdg("XDG_CACHE_HOME", c.xdgCache);
    ScopedEnv home("HOME", c.home);
    ScopedEnv tmp("TMPDIR", c.tmp);
    EXPECT_EQ(appDataDir(), c.dir);
  }
}

}  // namespace
