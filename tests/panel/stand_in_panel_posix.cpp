// stand-in-panel: a private session bus with a status notifier watcher on it, for the page
// tests and the benchmarks. Prints "bus ADDRESS", then "ready" once the watcher is up, then a
// line for each registration and each tooltip an item shows ("registered NAME",
// "tooltip TEXT"). On SIGUSR1 it stands in for logind on the same bus, telling of a wake from
// sleep (PrepareForSleep false, from org.freedesktop.login1), and prints "woke". Ends on
// SIGTERM or SIGINT, taking its bus with it.
#include <signal.h>

#include <cstdio>
#include <mutex>

#include "panel_posix.h"

int main() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGUSR1);
  // Blocked before any thread starts, so that every thread leaves them to sigwait below.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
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
  BusPtr logind = connectBus(bus.address());
  if (logind == nullptr || sd_bus_request_name(logind.get(), "org.freedesktop.login1", 0) < 0) {
    return 1;
  }
  print("ready");
  for (int received = 0; sigwait(&signals, &received) == 0 && received == SIGUSR1;) {
    sd_bus_emit_signal(logind.get(), "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                       "PrepareForSleep", "b", 0);
    sd_bus_flush(logind.get());
    print("woke");
  }
  return 0;
}
