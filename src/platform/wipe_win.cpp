/*
 * Wipes a string, first resized so that its spare capacity is zeroed too.
 */
#include <windows.h>

#include "platform/wipe.h"

void wipe(std::string& text) {
  text.resize(text.capacity());
  SecureZeroMemory(text.data(), text.size());
  text.clear();
}
