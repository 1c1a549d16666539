#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>

// An error as a value: a complete sentence for whoever reads it, plus the platform's own
// error number when one was involved (errno, GetLastError), 0 otherwise.
struct Error {
  std::string message;
  std::int64_t nativeCode = 0;
  // A request the HTTP client's proxy refused: the proxy's own status to the tunnel request
  // (407, 403, 502...), or kProxyUnreachable where the proxy could not be reached. 0 for
  // every other error.
  int proxyStatus = 0;
};

inline constexpr int kProxyUnreachable = -1;

template <class T>
using Result = std::expected<T, Error>;

// Result of an operation that yields nothing but may fail.
using Status = Result<void>;

inline std::unexpected<Error> makeError(std::string message, std::int64_t nativeCode = 0) {
  return std::unexpected<Error>(Error{std::move(message), nativeCode});
}

#define VELKORA_CONCAT_INNER(a, b) a##b
#define VELKORA_CONCAT(a, b) VELKORA_CONCAT_INNER(a, b)

// Returns the error of `expr` (any std::expected) from the enclosing function.
#define RETURN_IF_ERROR(expr)                                                                     \
  do {                                                                                            \
    auto&& velkora_result_ = (expr);                                                              \
    if (!velkora_result_.has_value()) return std::unexpected(std::move(velkora_result_).error()); \
  } while (false)

// Declares `lhs` from the value of `expr`, or returns its error.
#define ASSIGN_OR_RETURN(lhs, expr) \
  ASSIGN_OR_RETURN_IMPL(VELKORA_CONCAT(velkora_result_, __LINE__), lhs, expr)
#define ASSIGN_OR_RETURN_IMPL(tmp, lhs, expr)                           \
  auto tmp = (expr);                                                    \
  if (!tmp.has_value()) return std::unexpected(std::move(tmp).error()); \
  lhs = std::move(tmp).value()
