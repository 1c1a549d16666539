#include "platform/proxy_choice.h"

namespace {

bool isLoopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host == "[::1]" || host.starts_with("127.");
}

}  // namespace

ProxyChoice chooseProxy(const std::string& host, const UserProxySettings& user,
                        const std::optional<NamedProxy>& machine, bool systemAutomatic,
                        const std::function<std::optional<NamedProxy>()>& lookUp) {
  if (isLoopback(host)) return {};
  const bool detects = user.autoDetect || !user.configScript.empty();
  if (!detects && user.named.has_value()) return {.named = user.named};
  if (detects) {
    if (systemAutomatic) return {.automatic = true};
    if (auto found = lookUp(); found.has_value()) return {.named = std::move(found)};
    if (user.named.has_value()) return {.named = user.named};
  }
  if (machine.has_value()) return {.named = machine};
  return {};
}
