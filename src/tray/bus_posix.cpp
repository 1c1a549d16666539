/*
 * Opens sd-bus connections and unpacks string arrays, with what sd-bus allocates released on each
 * way out.
 */
#include "tray/bus_posix.h"

#include <cstdlib>

BusPtr connectBus(const std::string& address) {
  sd_bus* bus = nullptr;
  if (address.empty()) {
    if (sd_bus_open_user(&bus) < 0) return nullptr;
    return BusPtr(bus);
  }
  if (sd_bus_new(&bus) < 0) return nullptr;
  // Owned from here on, so a failing step below also releases the connection.
  BusPtr owned(bus);
  if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
      sd_bus_start(bus) < 0) {
    return nullptr;
  }
  return owned;
}

int readStrings(sd_bus_message* message, std::vector<std::string>& out) {
  char** strings = nullptr;
  const int r = sd_bus_message_read_strv(message, &strings);
  if (r < 0) return r;
  // The array and its strings are allocated for the caller, so both are freed after copying.
  for (char** s = strings; s != nullptr && *s != nullptr; ++s) {
    out.emplace_back(*s);
    std::free(*s);
  }
  std::free(static_cast<void*>(strings));
  return 0;
}
