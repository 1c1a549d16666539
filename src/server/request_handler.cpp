/*
 * Answers the loopback server's HTTP requests and makes the per-run secrets they are checked
 * against. newRequestHandler() draws the secrets and builds the page and its policy once;
 * serveHttp() then tests the host, next the secret path prefix, and only after that looks at the
 * route. Its answers start from securityHeaders(), and a refusal passes that same response through
 * errorResponse(), so the headers stay on it.
 */
#include "server/request_handler.h"

#include "common/clock.h"
#include "common/json.h"
#include "common/url.h"
#include "controller/controller.h"
#include "platform/random.h"
#include "server/action_endpoint.h"
#include "server/page.h"

namespace {

// The nonce goes between the two halves, so an inline script runs only when it carries the same
// nonce; a load the policy does not list falls to default-src 'none'.
constexpr std::string_view kPageSecurityPolicyStart = "default-src 'none'; script-src 'nonce-";
constexpr std::string_view kPageSecurityPolicyEnd =
    "'; style-src 'unsafe-inline'; connect-src 'self'; img-src 'self' data:; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

bool isAbsoluteTarget(std::string_view target) { return !target.starts_with('/'); }

// The host a request names: the host of an absolute request target, else its Host header.
std::string requestHost(const HttpRequest& request) {
  if (isAbsoluteTarget(request.target)) {
    auto url = parseUrl(request.target);
    // A target that does not parse names no host; the empty string does not equal the handler's
    // host, so the request ends as 403.
    return url.has_value() ? url->hostPort() : std::string();
  }
  return std::string(request.header("Host").value_or(""));
}

// The request's path, percent-decoded, without the query. Fails on malformed escapes.
Result<std::string> requestPath(const HttpRequest& request) {
  if (isAbsoluteTarget(request.target)) {
    ASSIGN_OR_RETURN(const Url url, parseUrl(request.target));
    return percentDecode(url.path);
  }
  const std::string_view target = request.target;
  // The query is cut off before decoding, so an escaped question mark (%3F) stays part of the
  // path.
  return percentDecode(target.substr(0, target.find('?')));
}

}  // namespace

const HttpHeaders& securityHeaders() {
  static const HttpHeaders headers = {
      {"Cache-Control", "no-store"},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
      {"X-Frame-Options", "DENY"},
  };
  return headers;
}

HttpResponse errorResponse(HttpResponse response, int status, std::string_view message) {
  response.status = status;
  response.setHeader("Content-Type", "text/plain; charset=utf-8");
  response.setHeader("X-Content-Type-Options", "nosniff");
  response.body = std::string(message) + "\n";
  return response;
}

std::unique_ptr<RequestHandler> newRequestHandler(Controller& ctrl, const std::string& address,
                                                  RequestHandler::OpenUrl openUrl) {
  std::string token = randomHex(32);
  std::string nonce = randomHex(16);
  std::string instance = randomHex(32);
  // The page and the policy are built before the nonce is moved into the handler; both must hold
  // the same one or the browser blocks the script.
  auto page = std::make_shared<const std::string>(renderPage(nonce));
  std::string pagePolicy =
      std::string(kPageSecurityPolicyStart) + nonce + std::string(kPageSecurityPolicyEnd);
  return std::unique_ptr<RequestHandler>(new RequestHandler{
      .actions = {.ctrl = ctrl, .openUrl = std::move(openUrl)},
      .basePath = "/app/" + token + "/",
      .host = address,
      .origin = "http://" + address,
      .nonce = std::move(nonce),
      .instance = std::move(instance),
      .page = std::move(page),
      .pagePolicy = std::move(pagePolicy),
  });
}

HttpReply RequestHandler::serveHttp(const HttpRequest& request) {
  HttpResponse response;
  response.headers = securityHeaders();

  if (requestHost(request) != host) return errorResponse(std::move(response), 403, "Forbidden");

  const auto path = requestPath(request);
  if (!path.has_value() || !path->starts_with(basePath)) {
    return errorResponse(std::move(response), 404, "404 page not found");
  }
  // A view into path, which must outlive it. A path of basePath and ping leaves ping; basePath
  // alone leaves nothing, which means the page.
  const std::string_view route = std::string_view(*path).substr(basePath.size());

  if (route.empty() || route == "velkit.png") {
    if (request.method != "GET") {
      return errorResponse(std::move(response), 405, "Method not allowed");
    }
    if (route.empty()) {
      response.setHeader("Content-Type", "text/html; charset=utf-8");
      response.setHeader("Content-Security-Policy", pagePolicy);
      response.sharedBody = page;
    } else {
      response.setHeader("Content-Type", "image/png");
      response.body = std::string(pageIcon());
    }
    return response;
  }
  if (route == "ping") {
    // Asked by a second start, which then opens a window here: it will load at once.
    actions.ctrl.RefreshIfStale();
    response.setHeader("Content-Type", "application/json");
    // window turns true once the page has been seen: lastSeen starts at 0.
    response.body =
        writeJsonLine(JsonMap{{"instance", instance}, {"window", liveness.lastSeen.load() != 0}});
    return response;
  }
  if (route == "api") {
    return serveAction(actions, liveness, origin, request, std::move(response));
  }
  return errorResponse(std::move(response), 404, "404 page not found");
}
