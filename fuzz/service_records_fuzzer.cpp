// Every answer the service may send: each record decoder, held to the tree decoding it
// replaced (the same records or the same failure, malformed text told from a wrong type, unless
// the text would build more than its budget), and the error reader for each status the program
// meets.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/json.h"
#include "controller/api_error.h"
#include "controller/records.h"
#include "tree_decoding.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

template <class Record>
void compare(std::string_view body, bool isJsonText) {
  const auto reference =
      tree_decoding::decodeRecordText<Record>(body, tree_decoding::Trailing::kRefused);
  // With the program's budget, and with one small enough to stop some texts partway: past its
  // budget a text is refused, well-formed or not, where the tree built it all; what is read is
  // read alike.
  for (const auto budget : {std::optional<std::size_t>(), std::optional(4 * body.size())}) {
    const auto decoded = decodeRecordText<Record>(body, Trailing::kRefused, budget);
    if (!decoded.has_value() && decoded.error().fault == RecordFault::kTooLarge) continue;
    check(decoded.has_value() == reference.has_value());
    if (decoded.has_value()) {
      check(recordJson(*decoded) == recordJson(*reference));
    } else {
      check((decoded.error().fault == RecordFault::kNotJson) == !isJsonText);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const bool isJsonText =
      tree_decoding::parseJson(body, tree_decoding::Trailing::kRefused).has_value();
  check(isJson(body) == isJsonText);
  compare<WorkspacePayload>(body, isJsonText);
  compare<TokenResponse>(body, isJsonText);
  compare<ErrorBody>(body, isJsonText);
  compare<AccountsAnswer>(body, isJsonText);
  compare<SendCodeAnswer>(body, isJsonText);
  compare<CommandAnswer>(body, isJsonText);
  if (auto answer = decodeRecordText<CommandAnswer>(body); answer.has_value()) {
    (void)isConfirmed(*answer);
  }
  for (const std::int64_t status : {0, 200, 204, 400, 401, 403, 404, 409, 422, 429, 500, 503}) {
    const ApiError error = parseApiError(status, body);
    if (error.Message.empty()) __builtin_trap();  // the user is always told something
    (void)confirmedFailure(error);
  }
  return 0;
}
