/*
 * Turns a call to the service into an HTTP request and the response into JSON text or an ApiError
 * worded for the user. apiCall runs the two halves, request() and then answer(); fetchWorkspace
 * uses them separately so that two requests can go out together. An account list answer obtained
 * that way is handed by the caller to fetchAccounts, which otherwise asks for itself. Decoding
 * into records happens after answer() has checked the status and the JSON, so a decoding failure
 * there means a missing body or an unexpected shape.
 */
#include "controller/service_client.h"

#include <array>

#include "common/url.h"
#include "controller/api_token.h"
#include "controller/routes.h"
#include "controller/service_route.h"

namespace {

constexpr const char* kUnreachable = "Could not reach Velkora. Check your internet connection.";
constexpr const char* kProxyUnreached =
    "Could not reach your network's proxy. Check the proxy settings with whoever runs your "
    "network.";
constexpr const char* kProxySignIn =
    "Your network's proxy asked for a sign-in that Time Tracker could not give. Check the proxy "
    "settings with whoever runs your network.";
constexpr const char* kProxyNoRoute = "Your network's proxy could not reach Velkora.";
constexpr const char* kProxyRefused =
    "Your network's proxy refused the connection to Velkora. Check the proxy settings with "
    "whoever runs your network.";
constexpr const char* kUnreadable = "Velkora returned an unreadable response.";
constexpr const char* kUnsupported = "Unsupported connection request.";
constexpr const char* kUnexpectedWorkspace =
    "Velkora returned an unexpected Time Tracker response.";
constexpr const char* kUnexpectedAccounts = "Velkora returned an unexpected account list.";

// The words for a request that got no answer from the service: the proxy's where it is why.
const char* unansweredText(const Error& error) {
  // The tests run from the particular to the general, because the nonzero test further down would
  // also match these. For example 407 gives the sign-in text, 502 the no-route text, 403 the
  // refused text, and 0 means no proxy status to blame.
  if (error.proxyStatus == kProxyUnreachable) return kProxyUnreached;
  if (error.proxyStatus == 407) return kProxySignIn;
  if (error.proxyStatus >= 500) return kProxyNoRoute;
  if (error.proxyStatus != 0) return kProxyRefused;
  return kUnreachable;
}

// Keeps the HTTP status beside the general message, since callers decide by Status: fetchAccounts
// still recognises a 403 whose body could not be read.
std::unexpected<ApiError> unreadable(int status) {
  return std::unexpected<ApiError>(ApiError{.Message = kUnreadable, .Status = status});
}

}  // namespace

ServiceClient::ServiceClient(std::string origin, std::unique_ptr<HttpClient> client)
    : m_origin(std::move(origin)), m_client(std::move(client)) {}

ApiResult<HttpClientRequest> ServiceClient::request(const std::string& token,
                                                    std::string_view route, std::string_view method,
                                                    const std::optional<JsonMap>& body) const {
  // A refused route returns here, before a request exists, so nothing is sent.
  ASSIGN_OR_RETURN(std::string url, resolveRoute(m_origin, route));
  // A token that could split the Authorization header is never sent, and never quoted.
  if (!token.empty() && !validToken(token)) return apiError(kUnsupported);
  HttpClientRequest request{.method = std::string(method), .url = std::move(url)};
  request.headers.emplace_back("Accept", "application/json");
  // Tests whether a body was given, not whether it has members; an empty map is still sent as
  // JSON.
  if (body.has_value()) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = writeJson(Json(*body));
  }
  if (!token.empty()) request.headers.emplace_back("Authorization", "Bearer " + token);
  // Reads, and the timer commands the service applies once by their id, may go again on a
  // fresh connection when theirs was lost without a word; a sign-in step that sends an email
  // or spends a code never goes twice.
  if (method == "GET" || (body.has_value() && body->contains("command_id"))) {
    // Chosen by the body member, so the POST and PATCH commands from newCommand both qualify.
    // Renaming "command_id" there without changing it here would silently take this away from
    // them.
    request.resend = Resend::kWhenSilent;
  }
  return request;
}

// The order of the checks matters: no response at all, then a body that failed on the way, then
// the status, and only then the content. An error status therefore goes to parseApiError without
// its body having to be JSON.
ServiceClient::Answer ServiceClient::answer(Result<HttpClientResponse> response) {
  if (!response.has_value()) return apiError(unansweredText(response.error()));
  if (response->bodyError.has_value()) return unreadable(response->status);
  if (response->status < 200 || response->status > 299) {
    return std::unexpected(parseApiError(response->status, response->body));
  }
  // Must come before the JSON check, because the empty body of a 204 is not valid JSON and would
  // be reported as unreadable.
  if (response->status == 204) return std::optional<std::string>();
  // Truncation is tested by itself because a cut text can still parse: 12345 cut to 12 is valid
  // JSON with the wrong value.
  if (response->truncated || !isJson(response->body)) return unreadable(response->status);
  return std::optional<std::string>(std::move(response->body));
}

ApiResult<std::optional<std::string>> ServiceClient::apiCall(const std::string& token,
                                                             std::string_view route,
                                                             std::string_view method,
                                                             const std::optional<JsonMap>& body) {
  ASSIGN_OR_RETURN(const HttpClientRequest built, request(token, route, method, body));
  return answer(m_client->send(built));
}

ApiResult<WorkspacePayload> ServiceClient::fetchWorkspace(const std::string& token,
                                                          const std::string& accountId,
                                                          std::optional<Answer>* accounts) {
  std::string path = route::kWorkspace;
  // Escaped so that an id containing "&" or "#" stays one query value. Without an id the parameter
  // is left out altogether.
  if (!accountId.empty()) path += "?account_id=" + escapeQueryComponent(accountId);
  Answer workspaceAnswer;
  if (accounts != nullptr && m_client->multiplexes()) {
    // Both requests are built before either is sent, so a refusal of one sends neither.
    ASSIGN_OR_RETURN(const HttpClientRequest workspaceRequest,
                     request(token, path, "GET", std::nullopt));
    ASSIGN_OR_RETURN(const HttpClientRequest accountsRequest,
                     request(token, route::kAccounts, "GET", std::nullopt));
    // Results are read by position: 0 is the workspace, 1 the account list. A failed account list
    // is stored in *accounts as an error and does not fail the workspace. In the other branch
    // *accounts is left untouched.
    auto results = m_client->sendAll(std::array{workspaceRequest, accountsRequest});
    workspaceAnswer = answer(std::move(results[0]));
    *accounts = answer(std::move(results[1]));
  } else {
    workspaceAnswer = apiCall(token, path, "GET", std::nullopt);
  }
  ASSIGN_OR_RETURN(const auto text, std::move(workspaceAnswer));
  auto workspace = decodeAnswer<WorkspacePayload>(text);
  // A 204 ends here too, since decodeAnswer fails without a body. Past this point text is known to
  // hold a value, which the size below relies on.
  if (!workspace.has_value() || workspace->account.id.empty()) {
    return apiError(kUnexpectedWorkspace);
  }
  workspace->answerSize = text->size();
  return std::move(*workspace);
}

ApiResult<std::vector<AccountItem>> ServiceClient::fetchAccounts(const std::string& token,
                                                                 const AccountItem& current,
                                                                 std::optional<Answer> answered) {
  const Answer answer = answered.has_value()
                            ? std::move(*answered)
                            : apiCall(token, route::kAccounts, "GET", std::nullopt);
  if (!answer.has_value()) {
    // Only a 403 falls back to the current workspace; other failures, such as a 401, are passed on
    // with their status.
    if (answer.error().Status == 403) return std::vector<AccountItem>{current};
    return std::unexpected(answer.error());
  }
  auto accounts = decodeAnswer<AccountsAnswer>(*answer);
  if (!accounts.has_value()) return apiError(kUnexpectedAccounts);
  // An empty list counts as an answer and gives the current workspace, while a 204 has already
  // failed in decodeAnswer above.
  if (accounts->data.empty()) return std::vector<AccountItem>{current};
  return std::move(accounts->data);
}
