// connection.dat's decoder, on whatever the unprotected bytes turn out to be. What decodes
// must survive being written and read again unchanged: a pending command is sent again
// exactly as it was kept. Held to the tree decoding it replaced: the same connection or the
// same refusal.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/json_record.h"
#include "controller/api_token.h"
#include "controller/stored_connection.h"
#include "tree_decoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view plain(reinterpret_cast<const char*>(data), size);
  auto decoded = decodeRecordText<StoredConnection>(plain);
  const auto reference =
      tree_decoding::decodeRecordText<StoredConnection>(plain, tree_decoding::Trailing::kRefused);
  if (decoded.has_value() != reference.has_value()) __builtin_trap();
  if (decoded.has_value() && recordJson(*decoded) != recordJson(*reference)) __builtin_trap();
  if (!decoded.has_value() || !validToken(decoded->Token)) return 0;
  const std::string written = recordJson(*decoded);
  auto again = decodeRecordText<StoredConnection>(written);
  if (!again.has_value() || recordJson(*again) != written) __builtin_trap();
  return 0;
}
