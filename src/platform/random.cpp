#include "platform/random.h"

#include <vector>

std::string randomHex(std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::vector<unsigned char> bytes(n);
  fillRandom(bytes.data(), n);
  std::string out;
  out.reserve(2 * n);
  for (const unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}
