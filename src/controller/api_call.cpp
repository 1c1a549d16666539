// Controller::apiCall: every exchange with the service goes through here.
#include "controller/api_token.h"
#include "controller/controller.h"
#include "controller/service_route.h"

namespace {

constexpr const char* kUnreachable = "Could not reach Velkora. Check your internet connection.";
constexpr const char* kUnreadable = "Velkora returned an unreadable response.";
constexpr const char* kUnsupported = "Unsupported connection request.";

// Keeps the HTTP status, since a response did arrive even though its body can't be used.
std::unexpected<ApiError> unreadable(int status) {
  return std::unexpected<ApiError>(ApiError{.Message = kUnreadable, .Status = status});
}

}  // namespace

// Success has two forms: the parsed JSON, or an empty optional for a 204. Failures before a
// response, such as a bad route or token, return without a status from the service.
ApiResult<std::optional<Json>> Controller::apiCall(const std::string& token,
                                                   std::string_view route, std::string_view method,
                                                   const std::optional<JsonMap>& body) {
  ASSIGN_OR_RETURN(std::string url, resolveRoute(m_origin, route));
  // A token that could split the Authorization header is never sent, and never quoted.
  if (!token.empty() && !validToken(token)) return apiError(kUnsupported);
  HttpClientRequest request{.method = std::string(method), .url = std::move(url)};
  request.headers.emplace_back("Accept", "application/json");
  // Presence decides, not content: an empty map still sets the content type and is written as the
  // body.
  if (body.has_value()) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = writeJson(Json(*body));
  }
  if (!token.empty()) request.headers.emplace_back("Authorization", "Bearer " + token);

  const auto response = m_client->send(request);
  if (!response.has_value()) return apiError(kUnreachable);
  // Tested before the status, so an error response whose body failed to arrive is reported as
  // unreadable instead of being parsed.
  if (response->bodyError.has_value()) return unreadable(response->status);
  if (response->status < 200 || response->status > 299) {
    return std::unexpected(parseAPIError(response->status, response->body));
  }
  // A 204 carries no body, so it must return before readJson, which would be given empty text.
  if (response->status == 204) return std::optional<Json>();
  // Checked after the error statuses: a cut-off error body still goes to parseAPIError, but a
  // cut-off success is refused.
  if (response->truncated) return unreadable(response->status);
  auto json = readJson(response->body);
  if (!json.has_value()) return unreadable(response->status);
  return std::optional<Json>(std::move(*json));
}
