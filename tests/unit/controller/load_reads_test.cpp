// A load's two reads (the workspace and the account list) over a connection that carries
// requests at once, against the same reads one after the other: what the load returns, signs
// out or caches must not depend on which, only the requests' grouping may.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "controller/controller.h"
#include "test_util.h"

namespace {

constexpr const char* kLoadOrigin = "https://velkora.com";
constexpr const char* kLoadWorkspace = "/api/v1/mobile/time-tracker/workspace";
constexpr const char* kLoadWorkspaceAcc = "/api/v1/mobile/time-tracker/workspace?account_id=acc";
constexpr const char* kLoadAccounts = "/api/v1/auth/mobile/accounts";

using Batches = std::vector<std::vector<std::string>>;

// Answers by request target (404 for any other) and records each call's targets as a batch:
// one per send, and one per sendAll when it multiplexes.
class RoutedHttpClient final : public HttpClient {
 public:
  RoutedHttpClient(bool multiplexed, std::map<std::string, HttpClientResponse> answers,
                   std::shared_ptr<Batches> batches)
      : m_multiplexed(multiplexed), m_answers(std::move(answers)), m_batches(std::move(batches)) {}

  Result<HttpClientResponse> send(const HttpClientRequest& request) override {
    m_batches->push_back({target(request)});
    return answer(request);
  }

  std::vector<Result<HttpClientResponse>> sendAll(
      std::span<const HttpClientRequest> requests) override {
    if (!m_multiplexed) return HttpClient::sendAll(requests);
    std::vector<Result<HttpClientResponse>> results;
    m_batches->emplace_back();
    for (const HttpClientRequest& request : requests) {
      m_batches->back().push_back(target(request));
      results.push_back(answer(request));
    }
    return results;
  }

  bool multiplexes() const override { return m_multiplexed; }

 private:
  static std::string target(const HttpClientRequest& request) {
    return request.url.substr(std::string_view(kLoadOrigin).size());
  }
  HttpClientResponse answer(const HttpClientRequest& request) const {
    const auto found = m_answers.find(target(request));
    return found == m_answers.end() ? HttpClientResponse{.status = 404} : found->second;
  }

  const bool m_multiplexed;
  const std::map<std::string, HttpClientResponse> m_answers;
  const std::shared_ptr<Batches> m_batches;
};

HttpClientResponse answered(std::string body) { return {.status = 200, .body = std::move(body)}; }

std::string loadWorkspaceFor(const std::string& id) {
  return R"({"account":{"id":")" + id + R"(","name":"Team )" + id +
         R"("},"module":{"enabled":true,"can_enable":false}})";
}

// One controller, signed in to "acc", over the client above.
struct SignedIn {
  SignedIn(bool multiplexed, std::map<std::string, HttpClientResponse> answers)
      : ctrl(storePath(), kLoadOrigin,
             std::make_unique<RoutedHttpClient>(multiplexed, std::move(answers), batches)) {
    ConnectionStore store(storePath());
    EXPECT_OK(store.saveConnection({.Token = "tok", .AccountID = "acc", .Pending = std::nullopt}));
  }
  std::string storePath() const { return (dir.path() / "connection.dat").string(); }
  // The tray snapshot's state; none before one was published.
  std::optional<TrayState> trayState() const {
    const auto status = ctrl.status();
    return status ? std::optional(status->state) : std::nullopt;
  }

  TempDir dir;
  std::shared_ptr<Batches> batches = std::make_shared<Batches>();
  Controller ctrl;
};

TEST(LoadReadsTest, TogetherOrInTurnTheLoadComesOutTheSame) {
  struct Case {
    std::string name;
    std::map<std::string, HttpClientResponse> answers;
    Batches together;  // the requests, grouped, over a multiplexed connection
    Batches inTurn;    // and one after the other
  };
  const HttpClientResponse twoAccounts =
      answered(R"({"data":[{"id":"acc","name":"A"},{"id":"b","name":"B"}]})");
  const Case cases[] = {
      {"both read",
       {{kLoadWorkspaceAcc, answered(loadWorkspaceFor("acc"))}, {kLoadAccounts, twoAccounts}},
       {{kLoadWorkspaceAcc, kLoadAccounts}},
       {{kLoadWorkspaceAcc}, {kLoadAccounts}}},
      {"the list refused: the current workspace alone",
       {{kLoadWorkspaceAcc, answered(loadWorkspaceFor("acc"))}, {kLoadAccounts, {.status = 403}}},
       {{kLoadWorkspaceAcc, kLoadAccounts}},
       {{kLoadWorkspaceAcc}, {kLoadAccounts}}},
      {"a 401 on the workspace signs out, whatever the list said",
       {{kLoadWorkspaceAcc, {.status = 401, .body = R"({"message":"Unauthenticated."})"}},
        {kLoadAccounts, twoAccounts}},
       {{kLoadWorkspaceAcc, kLoadAccounts}},
       {{kLoadWorkspaceAcc}}},
      {"a failed workspace leaves the list unread",
       {{kLoadWorkspaceAcc, {.status = 500}}, {kLoadAccounts, twoAccounts}},
       {{kLoadWorkspaceAcc, kLoadAccounts}},
       {{kLoadWorkspaceAcc}}},
      {"a 403 falls back to the default workspace, read again",
       {{kLoadWorkspaceAcc, {.status = 403}},
        {kLoadWorkspace, answered(loadWorkspaceFor("def"))},
        {kLoadAccounts, answered(R"({"data":[{"id":"def","name":"D"}]})")}},
       {{kLoadWorkspaceAcc, kLoadAccounts}, {kLoadWorkspace}},
       {{kLoadWorkspaceAcc}, {kLoadWorkspace}, {kLoadAccounts}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignedIn together(true, c.answers);
    SignedIn inTurn(false, c.answers);
    const std::string state = inTurn.ctrl.Load(true);
    EXPECT_EQ(together.ctrl.Load(true), state);
    EXPECT_EQ(*together.batches, c.together);
    EXPECT_EQ(*inTurn.batches, c.inTurn);
    // What the load cached or forgot shows in the next one, and in the tray.
    EXPECT_EQ(together.ctrl.Load(false), inTurn.ctrl.Load(false));
    EXPECT_EQ(together.trayState(), inTurn.trayState());
  }
}

TEST(LoadReadsTest, ALoadWithTheListCachedReadsTheWorkspaceAlone) {
  SignedIn run(true, {{kLoadWorkspaceAcc, answered(loadWorkspaceFor("acc"))},
                      {kLoadAccounts, answered(R"({"data":[{"id":"acc","name":"A"}]})")}});
  (void)run.ctrl.Load(false);
  (void)run.ctrl.Load(false);
  EXPECT_EQ(*run.batches, (Batches{{kLoadWorkspaceAcc, kLoadAccounts}, {kLoadWorkspaceAcc}}));
}

}  // namespace
