#include "thread_exit.h"

#include <atomic>
#include <thread>

namespace thread_exit {
namespace {

std::atomic<int> g_used{0};
std::atomic<int> g_cleanedUp{0};
std::atomic<std::chrono::milliseconds> g_cleanUpTime{std::chrono::milliseconds(20)};

// Neither side reads a member: the Windows build's thread_local storage is freed before the
// destructors of a thread's thread_local objects run (MinGW), so a flag kept in the object
// could read as anything there.
struct CleanUp {
  CleanUp() { ++g_used; }
  ~CleanUp() {
    std::this_thread::sleep_for(g_cleanUpTime.load());
    ++g_cleanedUp;
  }
};
thread_local CleanUp t_cleanUp;

}  // namespace

void reset(std::chrono::milliseconds cleanUpTime) {
  g_used = 0;
  g_cleanedUp = 0;
  g_cleanUpTime = cleanUpTime;
}

void use() { (void)&t_cleanUp; }

int used() { return g_used; }

int cleanedUp() { return g_cleanedUp; }

}  // namespace thread_exit
