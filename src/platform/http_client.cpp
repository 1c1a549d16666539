#include "platform/http_client.h"

#include <algorithm>

namespace {

// The characters of a header name (a token: visible ASCII except separators).
bool isNameChar(char c) {
  constexpr std::string_view kSeparators = "\"(),/:;<=>?@[\\]{}";
  const auto byte = static_cast<unsigned char>(c);
  return byte > 0x20 && byte < 0x7f && kSeparators.find(c) == std::string_view::npos;
}

// Any byte of a header value but the control characters; a tab is allowed.
bool isValueChar(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return c == '\t' || (byte >= 0x20 && byte != 0x7f);
}

}  // namespace

Status checkRequestHeaders(const HttpHeaders& headers) {
  for (const auto& [name, value] : headers) {
    if (name.empty() || !std::ranges::all_of(name, isNameChar) ||
        !std::ranges::all_of(value, isValueChar)) {
      // Neither the name nor the value is quoted: a value may be a secret.
      return makeError("A request header holds a character that is not allowed.");
    }
  }
  return {};
}

std::chrono::milliseconds SilenceLimit::limit(std::chrono::milliseconds timeout) const {
  constexpr std::chrono::milliseconds kLeast{1000};
  return std::clamp(3 * std::ranges::max(m_firstBytes), kLeast, std::max(kLeast, timeout));
}

Error proxyRefusal(int status) {
  return Error{.message = "The proxy refused the tunnel (" + std::to_string(status) + ").",
               .proxyStatus = status};
}
