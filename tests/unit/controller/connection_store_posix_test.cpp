#include <gtest/gtest.h>

#include "controller/controller.h"
#include "test_util.h"

namespace {

TEST(ConnectionStorePosixTest, FileOfAnotherUserIsDeletedWithTheNotice) {
  TempDir dir;
  const std::string store = (dir.path() / "connection.dat").string();
  Controller ctrl(store, "https://velkora.com", newHttpClient({}));
  {
    ScopedEnv otherUser("XDG_CONFIG_HOME", (dir.path() / "other-user").string());
    ASSERT_OK(ctrl.saveConnection({.Token = "theirs"}));
  }
  EXPECT_FALSE(ctrl.readConnection().has_value());
  EXPECT_FALSE(std::filesystem::exists(store));
  EXPECT_EQ(ctrl.takeNotice(),
            "Your saved sign-in could not be read on this computer. Sign in again.");
}

}  // namespace
