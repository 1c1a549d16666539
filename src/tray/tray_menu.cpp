#include "tray/tray_menu.h"

std::string menuStatus(std::string_view tooltip, char mnemonic) {
  constexpr std::string_view kPrefix = "Velkora Time Tracker: ";
  if (!tooltip.starts_with(kPrefix)) return {};
  std::string status;
  for (const char c : tooltip.substr(kPrefix.size())) {
    status += c;
    if (c == mnemonic) status += mnemonic;
  }
  return status;
}
