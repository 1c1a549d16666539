// Telling whether a child still runs without waiting for it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/process.h"
#include "test_util.h"

namespace {

TEST(ProcessPosixTest, RunningUntilItEndsThenWaitGivesTheStatusAtOnce) {
  struct Case {
    const char* name;
    const char* end;  // what the shell does once released
    int status;
  };
  const Case cases[] = {
      {"exits 7", "exit 7", 7},
      {"exits 0", "exit 0", 0},
      {"killed", "kill -KILL $$", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string gate = (dir.path() / "gate").string();
    ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
    // The child blocks opening the gate until the test opens its other end.
    auto process = startProcess("/bin/sh", {"-c", std::string("read x < \"$0\"; ") + c.end, gate});
    ASSERT_OK(process);
    EXPECT_TRUE(process->running());
    EXPECT_TRUE(process->running());

    const int gateEnd = open(gate.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(gateEnd, 0);
    close(gateEnd);  // the child reads the end of the file and goes on
    ASSERT_TRUE(waitUntil([&] { return !process->running(); }));
    EXPECT_FALSE(process->running());
    // running() reaped the child: wait() can only answer from what it recorded.
    EXPECT_EQ(process->wait(), c.status);
    EXPECT_FALSE(process->running());
  }
}

}  // namespace
