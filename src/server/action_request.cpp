/*
 * Decodes a request body into an ActionRequest; on failure only the decoder's message is passed
 * on.
 */
#include "server/action_request.h"

Result<ActionRequest> decodeActionRequest(std::string_view body) {
  auto request = decodeRecordText<ActionRequest>(body, Trailing::kIgnored);
  if (!request.has_value()) return makeError(std::move(request.error().message));
  return std::move(*request);
}
