/*
 * Checks that menuStatus keeps only the tooltip's status and doubles the given marker character in
 * it.
 */
#include "tray/tray_menu.h"

#include <gtest/gtest.h>

namespace {

TEST(TrayMenuTest, StatusLine) {
  EXPECT_EQ(menuStatus("Velkora Time Tracker: Tom & Jerry && co 1:05", '&'),
            "Tom && Jerry &&&& co 1:05");
  // Only the marker passed in is doubled, so & stays single.
  EXPECT_EQ(menuStatus("Velkora Time Tracker: snake_case & co 1:05", '_'), "snake__case & co 1:05");
  EXPECT_EQ(menuStatus("Velkora Time Tracker: no timer running", '&'), "no timer running");
  for (const char* bare : {"Velkora Time Tracker", "Velkora Time Tracker:", ""}) {
    EXPECT_EQ(menuStatus(bare, '&'), "") << bare;
  }
}

}  // namespace
