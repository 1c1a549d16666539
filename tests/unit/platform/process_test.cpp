/*
 * Starts the test binary as a child and checks what it received, how waiting behaves, and what a
 * Process without a child or a missing program gives.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include "stand_in.h"
#include "test_util.h"

namespace {

TEST(ProcessTest, StartsWithArgumentsAndWaits) {
  TempDir dir;
  StandInBrowser program(dir);
  // The space and the empty argument must survive the platform's way of passing arguments.
  auto process = startProcess(testBinaryPath().string(), {"one", "two words", ""});
  ASSERT_OK(process);
  EXPECT_NE(process->id(), 0u);
  process->wait();
  process->wait();  // a second wait returns at once
  EXPECT_FALSE(process->running());
  const std::vector<std::string> record = program.waitForStart();
  // One entry precedes the three arguments, hence 4 and begin() + 1.
  ASSERT_EQ(record.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(record.begin() + 1, record.end()),
            (std::vector<std::string>{"one", "two words", ""}));
}

TEST(ProcessTest, NoProcessIsNeverRunning) {
  Process none(-1);
  EXPECT_FALSE(none.running());
  EXPECT_EQ(none.wait(), -1);
}

TEST(ProcessTest, MissingProgramIsAnErrorWithText) {
  TempDir dir;
  const auto process = startProcess((dir.path() / "no-such-program").string(), {});
  ASSERT_FALSE(process.has_value());
  EXPECT_FALSE(process.error().message.empty());
}

}  // namespace
