/*
 * Cuts the product prefix off a tooltip and doubles the mnemonic: with '&', "A&B" becomes "A&&B".
 */
#include "tray/tray_menu.h"

#include "common/product.h"

std::string menuStatus(std::string_view tooltip, char mnemonic) {
  if (!tooltip.starts_with(kProductPrefix)) return {};
  std::string status;
  for (const char c : tooltip.substr(kProductPrefix.size())) {
    status += c;
    if (c == mnemonic) status += mnemonic;
  }
  return status;
}
