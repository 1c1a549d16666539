#pragma once

// Small helpers over sd-bus shared by the tray's item and menu.

#include <systemd/sd-bus.h>

#include <memory>
#include <string>
#include <vector>

struct BusUnref {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
  void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
using BusPtr = std::unique_ptr<sd_bus, BusUnref>;
using BusMessagePtr = std::unique_ptr<sd_bus_message, BusUnref>;
using BusSlotPtr = std::unique_ptr<sd_bus_slot, BusUnref>;

// A connection to the bus at `address`, "" for the session bus; none when it can't be made.
BusPtr connectBus(const std::string& address);

// Reads an array of strings (as) from `message` into `out`; a negative errno on failure.
int readStrings(sd_bus_message* message, std::vector<std::string>& out);
