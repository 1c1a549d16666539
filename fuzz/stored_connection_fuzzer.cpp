// connection.dat's decoder, on whatever the unprotected bytes turn out to be. What decodes
// must survive being written and read again unchanged: a pending command is sent again
// exactly as it was kept.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/json_record.h"
#include "controller/api_token.h"
#include "controller/stored_connection.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view plain(reinterpret_cast<const char*>(data), size);
  auto decoded = decodeRecordText<StoredConnection>(plain);
  if (!decoded.has_value() || !validToken(decoded->Token)) return 0;
  const std::string written = writeJson(encodeRecord(*decoded));
  auto again = decodeRecordText<StoredConnection>(written);
  if (!again.has_value() || writeJson(encodeRecord(*again)) != written) __builtin_trap();
  return 0;
}
