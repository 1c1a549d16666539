#pragma once

#include <cstdint>
#include <expected>
#include <string>

// The one error type of the service controller. Its text is `Message` alone.
struct ApiError {
  std::string Message;            // the sentence shown to the user; never empty
  std::int64_t Status = 0;        // HTTP status of the service's answer; 0 when none
  std::string Code;               // the service's machine-readable error code, if any
  bool HasServerMessage = false;  // the service's answer itself carried a message

  const std::string& Error() const { return Message; }
};

template <class T>
using ApiResult = std::expected<T, ApiError>;

// An ApiError found locally: a message and nothing else.
inline std::unexpected<ApiError> apiError(std::string message) {
  return std::unexpected<ApiError>(
      ApiError{.Message = std::move(message), .Status = 0, .Code = {}, .HasServerMessage = false});
}
