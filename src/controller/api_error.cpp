/*
 * Turns a failed answer into the sentence the user sees, and decides whether the service certainly
 * refused. The body is searched first: nested error, then field errors, then the top-level
 * message. A body that does not decode or holds no message falls through to a sentence built from
 * the status. HasServerMessage records which way was taken, and confirmedFailure depends on it.
 */
#include "controller/api_error.h"

#include "controller/records.h"

namespace {

constexpr const char* kSignInExpired = "Your sign-in has expired. Sign in again.";
constexpr const char* kTooManyAttempts = "Too many attempts. Wait a minute and try again.";

// The first message of a field in `errors` whose list starts with a non-empty message.
std::string firstFieldMessage(const ErrorBody& body) {
  // The map is sorted by field name, so with messages for both "email" and "code" the one for
  // "code" is returned.
  for (const auto& [field, messages] : body.errors) {
    if (!messages.empty() && !messages.front().empty()) return messages.front();
  }
  return "";
}

}  // namespace

ApiError parseApiError(std::int64_t status, std::string_view body) {
  if (const auto decoded = decodeRecordText<ErrorBody>(body); decoded.has_value()) {
    // A nested error wins outright and keeps its own text even for 401 and 429; the fixed
    // sentences replace only messages found further down.
    if (decoded->error.has_value() && !decoded->error->message.empty()) {
      return ApiError{.Message = decoded->error->message,
                      .Status = status,
                      .Code = decoded->error->code,
                      .HasServerMessage = true};
    }
    std::string message = firstFieldMessage(*decoded);
    if (message.empty()) message = decoded->message;
    if (!message.empty()) {
      // Only the text is replaced: HasServerMessage stays true, so confirmedFailure still accepts
      // this 401 or 429.
      if (status == 401) message = kSignInExpired;
      if (status == 429) message = kTooManyAttempts;
      return ApiError{.Message = std::move(message),
                      .Status = status,
                      .Code = decoded->code,
                      .HasServerMessage = true};
    }
  }
  std::string fallback = status == 401 ? kSignInExpired
                                       : "Velkora could not complete that (error " +
                                             std::to_string(status) + "). Try again shortly.";
  return ApiError{.Message = std::move(fallback), .Status = status};
}

bool confirmedFailure(const ApiError& error) {
  switch (error.Status) {
    case 400:
    case 401:
    case 403:
    case 404:
    case 409:
    case 422:
    case 429:
      // A 422 whose body did not decode gives false, and so does a 500 with a message.
      return error.HasServerMessage;
    default:
      return false;
  }
}
