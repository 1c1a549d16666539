// Telling whether a child still runs without waiting for it, with the test binary as the
// child.
#include <gtest/gtest.h>

#include "platform/process.h"
#include "test_util.h"
#include "window_tool_win.h"

namespace {

TEST(ProcessWinTest, RunningWhileItsWindowIsOpen) {
  StandInWindows standIns;
  std::optional<Process> process = standIns.start("Process test");
  ASSERT_TRUE(process.has_value());
  const std::uint32_t id = process->id();
  ASSERT_TRUE(waitUntil([&] { return !standIns.windowsOf(id).empty(); }));
  EXPECT_TRUE(process->running());  // it stays until its window is closed

  PostMessageW(standIns.windowsOf(id).front(), WM_CLOSE, 0, 0);
  ASSERT_TRUE(waitUntil([&] { return !process->running(); }));
  EXPECT_EQ(process->wait(), 0);
  EXPECT_FALSE(process->running());
}

TEST(ProcessWinTest, EndedProcessKeepsItsExitCode) {
  // Asked to close a window that does not exist, the test binary exits 1 at once.
  ScopedEnv close("VELKORA_CLOSE_WINDOW_CLASS", "NoSuchWindowClass");
  auto process = startProcess(testBinaryPath().string(), {});
  ASSERT_OK(process);
  ASSERT_TRUE(waitUntil([&] { return !process->running(); }));
  EXPECT_FALSE(process->running());
  EXPECT_EQ(process->wait(), 1);
}

}  // namespace
