// stand-in-panel: a private session bus with a status notifier watcher on it, for the page
// tests and the benchmarks. Prints "bus ADDRESS", then "ready" once the watcher is up, then a
// line for each registration and each tooltip an item shows ("registered NAME",
// "tooltip TEXT"). Ends on SIGTERM or SIGINT, taking its bus with it.
#include <signal.h>

#include <cstdio>
#include <mutex>

#include "panel_posix.h"

int main() {
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  // Blocked before any thread starts, so that every thread leaves them to sigwait below.
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  std::mutex out;
  const auto print = [&out](const std::string& line) {
    std::lock_guard lock(out);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  };
  TestBus bus;
  if (bus.address().empty()) return 1;
  print("bus " + bus.address());
  TestPanel panel(bus.address(), print);
  if (!panel.ready()) return 1;
  print("ready");
  int received = 0;
  sigwait(&ending, &received);
  return 0;
}
