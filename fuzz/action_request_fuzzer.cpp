// The action endpoint's body decoder, on any bytes up to the server's 64 KiB body limit.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "server/action_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  (void)decodeActionRequest(body);
  return 0;
}
