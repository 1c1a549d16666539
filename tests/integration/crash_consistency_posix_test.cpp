// connection.dat survives the program being killed at any moment while it saves: the file
// is always the old or the new connection, whole and readable.
#include <gtest/gtest.h>
#include <signal.h>

#include <random>
#include <thread>

#include "controller/controller.h"
#include "platform/process.h"
#include "test_util.h"

namespace {

using namespace std::chrono_literals;

TEST(CrashConsistencyTest, AKillWhileSavingLeavesTheOldOrTheNewConnection) {
  TempDir dir;
  const std::string store = (dir.path() / "connection.dat").string();
  Controller ctrl(store, "https://velkora.com", newHttpClient({}));
  ASSERT_TRUE(ctrl.saveConnection({kSavedA, "acc-a", std::nullopt}).has_value());

  std::mt19937 random(20261215);
  std::uniform_int_distribution<int> delayMs(3, 30);
  int changes = 0;
  std::string last = kSavedA;
  for (int kill = 0; kill < 200; ++kill) {
    ScopedEnv loop("VELKORA_SAVE_LOOP", store);
    auto saver = startProcess(testBinaryPath().string(), {});
    ASSERT_TRUE(saver.has_value());
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
    ::kill(static_cast<pid_t>(saver->id()), SIGKILL);
    saver->wait();

    const auto read = ctrl.readConnection();
    ASSERT_TRUE(read.has_value()) << "after kill " << kill << ": " << ctrl.takeNotice();
    ASSERT_TRUE(read->Token == kSavedA || read->Token == kSavedB) << read->Token;
    EXPECT_EQ(read->AccountID, read->Token == kSavedA ? "acc-a" : "acc-b");
    if (read->Token != last) ++changes;
    last = read->Token;
  }
  // The kills fell while saves were going on, not only before the first.
  EXPECT_GT(changes, 20);
}

}  // namespace
