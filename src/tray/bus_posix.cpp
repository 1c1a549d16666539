#include "tray/bus_posix.h"

#include <cstdlib>

int readStrings(sd_bus_message* message, std::vector<std::string>& out) {
  char** strings = nullptr;
  const int r = sd_bus_message_read_strv(message, &strings);
  if (r < 0) return r;
  for (char** s = strings; s != nullptr && *s != nullptr; ++s) {
    out.emplace_back(*s);
    std::free(*s);
  }
  std::free(static_cast<void*>(strings));
  return 0;
}
