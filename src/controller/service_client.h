#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/json_record.h"
#include "controller/api_error.h"
#include "controller/records.h"
#include "platform/http_client.h"

// The answer size cap of every service call.
inline constexpr std::size_t kServiceAnswerLimit = 8 * 1024 * 1024;

// A service answer from apiCall read into a record; an answer without a body (204) fails.
template <JsonRecord Record>
Result<Record> decodeAnswer(const std::optional<std::string>& answer) {
  if (!answer.has_value()) return makeError("The answer has no body.");
  auto record = decodeRecordText<Record>(*answer);
  if (!record.has_value()) return makeError(std::move(record.error().message));
  return std::move(*record);
}

// The program's side of the service: every request to it, and the two reads the rest is
// built on. Holds no state between calls; the caller makes sure calls never overlap.
class ServiceClient {
 public:
  // `origin` is the service's HTTPS origin; `client` the HTTP client every call goes through.
  ServiceClient(std::string origin, std::unique_ptr<HttpClient> client);

  // Calls the service: `route` (a path with an optional query on the allow-list), with
  // `token` as the bearer token when not empty, and `body` as JSON when given. Returns the
  // answer's JSON text, checked to be well-formed here, or none for 204; every failure is an
  // ApiError with a sentence for the user. A token that fails validToken is refused before
  // anything is sent.
  ApiResult<std::optional<std::string>> apiCall(const std::string& token, std::string_view route,
                                                std::string_view method,
                                                const std::optional<JsonMap>& body);

  // An apiCall's answer, read before it was needed.
  using Answer = ApiResult<std::optional<std::string>>;

  // The workspace `accountId` (the sign-in's default when empty), with its account id. Given
  // `accounts`, and when the connection carries requests at once, the account list is asked
  // for in the same round trip and its answer left in `*accounts` for fetchAccounts.
  ApiResult<WorkspacePayload> fetchWorkspace(const std::string& token, const std::string& accountId,
                                             std::optional<Answer>* accounts = nullptr);

  // The workspaces this sign-in may use; `current` alone when the service won't list them
  // (403) or lists none. Reads `answered` when given instead of asking.
  ApiResult<std::vector<AccountItem>> fetchAccounts(const std::string& token,
                                                    const AccountItem& current,
                                                    std::optional<Answer> answered = std::nullopt);

  const std::string& origin() const { return m_origin; }

 private:
  // The request of an apiCall; fails as apiCall does before anything is sent.
  ApiResult<HttpClientRequest> request(const std::string& token, std::string_view route,
                                       std::string_view method,
                                       const std::optional<JsonMap>& body) const;
  // What apiCall makes of the client's result.
  static Answer answer(Result<HttpClientResponse> response);

  const std::string m_origin;
  const std::unique_ptr<HttpClient> m_client;
};
