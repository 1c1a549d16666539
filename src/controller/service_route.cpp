/*
 * Turns a route into a full URL, refusing it unless it stays on the service's origin and its path
 * is on the allow-list. The raw text is checked first, then the resolved URL.
 */
#include "controller/service_route.h"

#include <algorithm>

#include "common/url.h"
#include "controller/routes.h"

namespace {

bool isAllowedPath(std::string_view path) {
  if (path.starts_with(route::kTimerPrefix)) return true;
  if (!path.starts_with(route::kSignInPrefix)) return false;
  // The rest must equal a suffix in full: "logout" passes, "logout/x" does not. Timer routes need
  // the prefix alone.
  const std::string_view suffix = path.substr(std::string_view(route::kSignInPrefix).size());
  return std::any_of(std::begin(route::kSignInSuffixes), std::end(route::kSignInSuffixes),
                     [&](const char* allowed) { return suffix == allowed; });
}

}  // namespace

ApiResult<std::string> resolveRoute(std::string_view origin, std::string_view route) {
  const auto refuse = [] { return apiError("Unsupported connection request."); };
  const auto base = parseUrl(origin);
  if (!base.has_value() || base->scheme.empty() || !base->host.has_value()) return refuse();
  const auto reference = parseUrl(route);
  if (!reference.has_value() || !reference->scheme.empty() || reference->host.has_value() ||
      route.starts_with("//") || route.find("..") != std::string_view::npos ||
      route.find('\\') != std::string_view::npos) {
    return refuse();
  }
  // Scheme, host and path are judged on the resolved URL, the one returned. A query such as
  // "?account_id=7" is kept but plays no part in the path check.
  const Url resolved = resolveReference(*base, *reference);
  if (resolved.scheme != base->scheme || resolved.hostPort() != base->hostPort() ||
      !isAllowedPath(resolved.path)) {
    return refuse();
  }
  return resolved.toString();
}
