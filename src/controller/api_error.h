#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

// The one error type of the service controller. Its text is `Message` alone.
struct ApiError {
  std::string Message;            // the sentence shown to the user; never empty
  std::int64_t Status = 0;        // HTTP status of the service's answer; 0 when none
  std::string Code;               // the service's machine-readable error code, if any
  bool HasServerMessage = false;  // the service's answer itself carried a message
};

template <class T>
using ApiResult = std::expected<T, ApiError>;

// Turns a failed answer (status outside 200-299, and its body) into an ApiError with a
// sentence for the user: the service's own message where it gave one (some replaced by
// fixed sentences), else a fixed sentence naming the status. Never fails.
ApiError parseApiError(std::int64_t status, std::string_view body);

// True only for a refusal the service has certainly made: a status of 400, 401, 403, 404,
// 409, 422 or 429 whose answer carried a message of its own.
bool confirmedFailure(const ApiError& error);

// An ApiError found locally: a message and nothing else.
inline std::unexpected<ApiError> apiError(std::string message) {
  return std::unexpected<ApiError>(
      ApiError{.Message = std::move(message), .Status = 0, .Code = {}, .HasServerMessage = false});
}
