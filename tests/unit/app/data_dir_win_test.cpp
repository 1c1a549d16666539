/*
 * Checks that appDataDir() builds on LOCALAPPDATA, or on tempDir() when that is empty or unset.
 */
#include <gtest/gtest.h>

#include "app/data_dir.h"
#include "platform/paths.h"
#include "test_util.h"

namespace {

TEST(DataDirTest, LocalAppDataElseTemporaryFolder) {
  {
    ScopedEnv local("LOCALAPPDATA", "C:\\Users\\u\\AppData\\Local");
    EXPECT_EQ(appDataDir(), "C:\\Users\\u\\AppData\\Local\\Vel\\TimeTracker");
  }
  for (const std::optional<std::string>& value :
       {std::optional<std::string>(""), std::optional<std::string>()}) {
    ScopedEnv local("LOCALAPPDATA", value);
    EXPECT_EQ(appDataDir(), tempDir() + "\\Vel\\TimeTracker");
    // Were both sides built on an empty folder, the comparison above would still pass.
    EXPECT_FALSE(tempDir().empty());
  }
}

}  // namespace
