// Test entry point. Besides running the tests, the binary doubles as a stand-in browser:
// started with VELKORA_STAND_IN_ARGS set (and not under gtest flags), it writes each of its
// arguments on a line of that file (its own path first), then stays alive for
// VELKORA_STAND_IN_LINGER_MS. With VELKORA_STAND_IN_FDS set too, it first lists what each
// of its open descriptors refers to in that file, a line each (Linux). With
// VELKORA_SAVE_LOOP=<path> it saves two connections there by turns until killed. On Windows it also
// stands in for an app window, or closes another program's window (window_tool_win.h).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "test_env.h"
#include "test_util.h"
#ifdef _WIN32
#include "window_tool_win.h"
#endif

namespace {

// What each descriptor this process holds refers to, as /proc shows it ("socket:[123]").
void listOpenDescriptors(const char* file) {
  std::error_code ignored;
  std::string listing;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ignored)) {
    listing += std::filesystem::read_symlink(entry.path(), ignored).string() + "\n";
  }
  std::ofstream(file, std::ios::binary | std::ios::trunc) << listing;
}

int runAsStandInBrowser(int argc, char** argv, const char* argsFile) {
  if (const char* fdsFile = std::getenv("VELKORA_STAND_IN_FDS")) listOpenDescriptors(fdsFile);
  {
    std::ofstream out(argsFile, std::ios::binary | std::ios::trunc);
    for (int i = 0; i < argc; ++i) out << argv[i] << '\n';
  }
  if (const char* linger = std::getenv("VELKORA_STAND_IN_LINGER_MS")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(linger)));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* store = std::getenv("VELKORA_SAVE_LOOP"); store != nullptr && *store != '\0') {
    saveConnectionsByTurns(store);
  }
#ifdef _WIN32
  if (const auto status = runWindowTool(); status.has_value()) return *status;
#endif
  if (const char* argsFile = std::getenv("VELKORA_STAND_IN_ARGS");
      argsFile != nullptr && *argsFile != '\0') {
    return runAsStandInBrowser(argc, argv, argsFile);
  }
  testing::InitGoogleTest(&argc, argv);
  // Nothing a test does may touch the real user's folders.
  TempDir home;
  setTestEnv("XDG_CONFIG_HOME", (home.path() / "config").string());
  setTestEnv("XDG_CACHE_HOME", (home.path() / "cache").string());
  return RUN_ALL_TESTS();
}
