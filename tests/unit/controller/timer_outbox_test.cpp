// The outbox on its own, over a scripted HTTP client: the paths where the service has
// answered but the file cannot be written.
#include "controller/timer_outbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "test_util.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kOrigin = "https://velkora.com";
constexpr const char* kStartRoute = "/api/v1/mobile/time-tracker/timer/start";

// Answers every request with `answer`, after running `beforeAnswer`; records the requests.
class ScriptedHttpClient final : public HttpClient {
 public:
  Result<HttpClientResponse> send(const HttpClientRequest& request) override {
    requests->push_back(request);
    if (beforeAnswer) beforeAnswer();
    return answer;
  }

  std::shared_ptr<std::vector<HttpClientRequest>> requests =
      std::make_shared<std::vector<HttpClientRequest>>();
  std::function<void()> beforeAnswer;
  HttpClientResponse answer;
};

class TimerOutboxTest : public testing::Test {
 protected:
  TimerOutboxTest() {
    auto http = std::make_unique<ScriptedHttpClient>();
    m_http = http.get();
    m_service = std::make_unique<ServiceClient>(kOrigin, std::move(http));
    m_outbox = std::make_unique<TimerOutbox>(*m_service, m_store);
  }

  std::string storePath() const { return (m_dir.path() / "connection.dat").string(); }
  // From now on every save fails: the temporary file's name is taken by a folder.
  void breakSaves() const { fs::create_directories(storePath() + ".tmp/x"); }
  void mendSaves() const { fs::remove_all(storePath() + ".tmp"); }

  // A signed-in connection with a start asked for at `askedAt`, saved.
  StoredConnection waitingStart(const std::string& askedAt = "2026-12-15T10:00:00Z") {
    StoredConnection connection{.Token = "tok", .AccountID = "acc", .Pending = std::nullopt};
    connection.Pending = PendingCommand{
        .Action = "start",
        .Label = "Web",
        .Route = kStartRoute,
        .Method = "",
        .Body = JsonMap{{"command_id", "first-id"}, {"client_occurred_at", askedAt}}};
    EXPECT_OK(m_store.saveConnection(connection));
    return connection;
  }

  // The command id connection.dat holds; "" when nothing waits.
  std::string storedCommandId() {
    const auto stored = m_store.readConnection();
    if (!stored.has_value() || !stored->Pending.has_value()) return "";
    return stored->Pending->Body.at("command_id").get<std::string>();
  }

  TempDir m_dir;
  ConnectionStore m_store{storePath()};
  ScriptedHttpClient* m_http = nullptr;
  std::unique_ptr<ServiceClient> m_service;
  std::unique_ptr<TimerOutbox> m_outbox;
};

const TimePoint kAsked = *parseRfc3339("2026-12-15T10:00:00Z");

TEST_F(TimerOutboxTest, ConfirmedButNotSavedIsAnErrorAndTheSameCommandWaits) {
  StoredConnection connection = waitingStart();
  m_http->answer = {.status = 200, .body = R"({"timer":{"active":true,"state_version":9}})"};
  m_http->beforeAnswer = [this] { breakSaves(); };
  const auto sent = m_outbox->retry(connection, kAsked);
  ASSERT_FALSE(sent.has_value());
  EXPECT_FALSE(sent.error().Message.empty());
  mendSaves();
  // The file still holds the command, under the id the service has already seen.
  EXPECT_EQ(storedCommandId(), "first-id");
}

TEST_F(TimerOutboxTest, ARefusalForGoodIsReportedEvenWhenTheFileCannotBeWritten) {
  StoredConnection connection = waitingStart();
  m_http->answer = {.status = 409, .body = R"({"message":"The timer changed."})"};
  m_http->beforeAnswer = [this] { breakSaves(); };
  const auto sent = m_outbox->retry(connection, kAsked);
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error().Message, "The timer changed.");
  EXPECT_EQ(sent.error().Status, 409);
}

TEST_F(TimerOutboxTest, ARenewedStartThatCannotBeSavedIsNotSent) {
  StoredConnection connection = waitingStart();
  breakSaves();
  const auto sent = m_outbox->retry(connection, kAsked + std::chrono::minutes(6));
  ASSERT_FALSE(sent.has_value());
  EXPECT_TRUE(m_http->requests->empty());
  mendSaves();
  EXPECT_EQ(storedCommandId(), "first-id");
}

TEST_F(TimerOutboxTest, ADiscardThatCannotBeSavedKeepsTheCommand) {
  StoredConnection connection = waitingStart();
  breakSaves();
  const auto discarded = m_outbox->discard(connection);
  ASSERT_FALSE(discarded.has_value());
  EXPECT_FALSE(discarded.error().Message.empty());
  mendSaves();
  EXPECT_EQ(storedCommandId(), "first-id");
  EXPECT_TRUE(m_http->requests->empty());
}

}  // namespace
