// connection.dat survives the program being killed at any moment while it saves: the file
// is always the old or the new connection, whole and readable.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "controller/connection_store.h"
#include "test_util.h"

namespace {

using namespace std::chrono_literals;

// The file's identity: every save replaces the file with a new one.
ino_t inodeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

TEST(CrashConsistencyTest, AKillWhileSavingLeavesTheOldOrTheNewConnection) {
  TempDir dir;
  const std::string store = (dir.path() / "connection.dat").string();
  ConnectionStore connection(store);
  ASSERT_TRUE(connection.saveConnection({kSavedA, "acc-a", std::nullopt}).has_value());

  std::mt19937 random(20261215);
  std::uniform_int_distribution<int> delayUs(0, 3000);
  std::uniform_int_distribution<int> savesFirst(1, 4);
  int changes = 0;
  std::string last = kSavedA;
  for (int kill = 0; kill < 200; ++kill) {
    // The saver is a forked child, not a started program: each kill then costs a fork
    // rather than the start of the whole test binary, which takes a second under ASan.
    // ctest runs each test in a process of its own, so no other thread is forked with it.
    const pid_t saver = fork();
    ASSERT_NE(saver, -1);
    if (saver == 0) saveConnectionsByTurns(store);
    // Once it has saved a random number of times (each save is a new file), the kill falls
    // at a random moment of a later save. Counting saves rather than time keeps the last
    // one's token random however slowly a busy machine runs the saver.
    for (int saves = savesFirst(random); saves > 0; --saves) {
      const ino_t before = inodeOf(store);
      for (int i = 0; i < 5000 && inodeOf(store) == before; ++i) std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
    ::kill(saver, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(saver, &status, 0), saver);

    const auto read = connection.readConnection();
    ASSERT_TRUE(read.has_value()) << "after kill " << kill << ": " << connection.takeNotice();
    ASSERT_TRUE(read->Token == kSavedA || read->Token == kSavedB) << read->Token;
    EXPECT_EQ(read->AccountID, read->Token == kSavedA ? "acc-a" : "acc-b");
    if (read->Token != last) ++changes;
    last = read->Token;
  }
  // The kills fell while saves were going on, not only before the first.
  EXPECT_GT(changes, 20);
}

}  // namespace
