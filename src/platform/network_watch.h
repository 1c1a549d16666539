#pragma once

#include <functional>
#include <memory>
#include <string>

// Hears when the network may have changed under the program's kept connections: the computer
// woke from sleep, or its set of network addresses changed (a new Wi-Fi, a VPN, a cable).
// Linux: logind's PrepareForSleep on the system bus (nothing where there is none) and a
// netlink route socket, on one thread that sleeps until one of them speaks. Windows: the
// system's address and interface notifications (its wake from sleep reaches the tray's window
// as WM_POWERBROADCAST instead).
class NetworkWatch {
 public:
  // Once it returns, `changed` is not running and is never called again.
  virtual ~NetworkWatch() = default;
};

// Calls `changed` after each change, on a thread that is not the caller's; it must not block.
// A burst of changes may be told once. `systemBus` is the address of the bus logind is on, ""
// for the system's own (DBUS_SYSTEM_BUS_ADDRESS, else the standard one); Windows ignores it.
// Never fails: what cannot be watched is not watched.
std::unique_ptr<NetworkWatch> watchNetwork(std::function<void()> changed,
                                           const std::string& systemBus = "");
