/*
 * Pins the browser's exact command line, order included, for one page address and data folder,
 * with the profile in a Browser folder inside the data folder; no browser is started.
 */
#include "app/window_launcher.h"

#include <gtest/gtest.h>

#include "platform/paths.h"

namespace {

TEST(WindowLauncherTest, SevenArgumentsInOrderWithTheProgramsOwnProfile) {
  const std::vector<std::string> expected = {
      "--app=http://127.0.0.1:5/app/x/",
      "--user-data-dir=" + joinPath("data", {"Browser"}),
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-sync",
      "--disable-backgrounding-occluded-windows",
      "--window-size=420,720",
  };
  EXPECT_EQ(browserArguments("http://127.0.0.1:5/app/x/", "data"), expected);
}

}  // namespace
