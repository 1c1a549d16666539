/*
 * Turns bytes from fillRandom into hex text, either one plain run of digits or a UUID with its
 * fixed bits set.
 */
#include "platform/random.h"

#include <array>
#include <vector>

#include "common/text.h"

std::string randomHex(std::size_t n) {
  std::vector<unsigned char> bytes(n);
  fillRandom(bytes.data(), n);
  std::string out;
  out.reserve(2 * n);
  for (const unsigned char b : bytes) appendHex(out, b);
  return out;
}

std::string randomUuid() {
  std::array<unsigned char, 16> bytes{};
  fillRandom(bytes.data(), bytes.size());
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 split the digits into groups of 8, 4, 4, 4 and 12.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    appendHex(out, bytes[i]);
  }
  return out;
}
