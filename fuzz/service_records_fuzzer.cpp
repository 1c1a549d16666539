// Every answer the service may send: each record decoder, and the error reader for each
// status the program meets.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/json.h"
#include "controller/api_error.h"
#include "controller/records.h"

namespace {

template <class... Record>
void decodeEach(const Json& json) {
  (..., (void)decodeRecord<Record>(json));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  if (auto json = readJson(body); json.has_value()) {
    decodeEach<WorkspacePayload, TokenResponse, ErrorBody, AccountsAnswer, SendCodeAnswer,
               CommandAnswer, TimerState, TodaySummary>(*json);
    if (auto answer = decodeRecord<CommandAnswer>(*json); answer.has_value()) {
      (void)isConfirmed(*answer);
    }
  }
  for (const std::int64_t status : {0, 200, 204, 400, 401, 403, 404, 409, 422, 429, 500, 503}) {
    const ApiError error = parseApiError(status, body);
    if (error.Message.empty()) __builtin_trap();  // the user is always told something
    (void)confirmedFailure(error);
  }
  return 0;
}
