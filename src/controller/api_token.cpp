/*
 * Scans a token byte by byte, so UTF-8 text beyond ASCII passes.
 */
#include "controller/api_token.h"

#include <algorithm>

bool validToken(std::string_view token) {
  return !token.empty() && std::ranges::none_of(token, [](char c) {
    // Where char is signed, 0xC3 would be negative and count as below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}
