// The action endpoint's body decoder, on any bytes up to the server's 64 KiB body limit, held
// to the tree decoding it replaced: the same request or the same refusal.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "server/action_request.h"
#include "tree_decoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto decoded = decodeActionRequest(body);
  const auto reference =
      tree_decoding::decodeRecordText<ActionRequest>(body, tree_decoding::Trailing::kIgnored);
  if (decoded.has_value() != reference.has_value()) __builtin_trap();
  if (decoded.has_value() && recordJson(*decoded) != recordJson(*reference)) __builtin_trap();
  return 0;
}
