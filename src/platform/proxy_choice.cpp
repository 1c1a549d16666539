#include "platform/proxy_choice.h"

#include <algorithm>
#include <string_view>

#include "common/text.h"

namespace {

bool isLoopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host == "[::1]" || host.starts_with("127.");
}

// Whether `text` matches `pattern`, where `*` stands for any run of characters, ignoring case.
bool matchesPattern(std::string_view text, std::string_view pattern) {
  std::size_t t = 0;
  std::size_t p = 0;
  std::size_t star = std::string_view::npos;
  std::size_t resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && lowerAscii(pattern[p]) == lowerAscii(text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Whether a proxy's bypass list sends `host` around it, as WinHTTP reads one: entries apart by
// semicolons or spaces, `*` as a wildcard, and "<local>" for a name without a dot.
bool bypasses(const std::string& host, std::string_view list) {
  while (!list.empty()) {
    const std::size_t end = std::min(list.find_first_of("; \t"), list.size());
    const std::string_view entry = list.substr(0, end);
    list.remove_prefix(std::min(end + 1, list.size()));
    if (entry == "<local>" ? host.find('.') == std::string::npos
                           : !entry.empty() && matchesPattern(host, entry)) {
      return true;
    }
  }
  return false;
}

// The choice of `named`, or direct where its bypass list names the host.
ProxyChoice through(const std::string& host, const NamedProxy& named) {
  if (bypasses(host, named.bypass)) return {};
  return {.named = named};
}

}  // namespace

ProxyChoice chooseProxy(const std::string& host, const UserProxySettings& user,
                        const std::optional<NamedProxy>& machine, bool systemAutomatic,
                        const std::function<std::optional<NamedProxy>()>& lookUp) {
  if (isLoopback(host)) return {};
  const bool detects = user.autoDetect || !user.configScript.empty();
  if (!detects && user.named.has_value()) return through(host, *user.named);
  if (detects) {
    if (systemAutomatic) return {.automatic = true};
    if (auto found = lookUp(); found.has_value()) return {.named = std::move(found)};
    if (user.named.has_value()) return through(host, *user.named);
  }
  if (machine.has_value()) return through(host, *machine);
  return {};
}
