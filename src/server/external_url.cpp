/*
 * Accepts a link only when its parsed form is https on the service's host, and returns the URL
 * rebuilt from that parse, never the raw input.
 */
#include "server/external_url.h"

#include "common/url.h"

namespace {
constexpr std::size_t kMaxLinkBytes = 2048;
}

std::optional<std::string> externalUrl(std::string_view text, std::string_view serviceHost) {
  if (text.size() > kMaxLinkBytes) return std::nullopt;
  const auto url = parseUrl(text);
  if (!url.has_value() || url->scheme != "https" || url->userinfo.has_value() ||
      !url->host.has_value() || url->hostPort() != serviceHost) {
    return std::nullopt;
  }
  return url->toString();
}
