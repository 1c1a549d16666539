// ServiceClient::apiCall against the fake service: what is sent, and what every kind of answer
// becomes.
#include "controller/service_client.h"

#include <gtest/gtest.h>

#include "fake_service.h"
#include "test_util.h"

namespace {

using namespace std::chrono_literals;

// Drives apiCall through a real HTTP client that is given the fake service's own CA file. A test
// queues answers in the order of its calls, builds a client, calls it, and then checks the result
// or the requests the service recorded. An empty record proves that a refusal came before any
// request. Failures are compared by message and status together: the status is 0 when the call was
// refused or counts as unreachable, and otherwise the HTTP status that arrived.
constexpr const char* kWorkspace = "/api/v1/mobile/time-tracker/workspace";
constexpr const char* kUnreachable = "Could not reach Velkora. Check your internet connection.";
constexpr const char* kUnreadable = "Velkora returned an unreadable response.";

class ServiceClientTest : public testing::Test {
 protected:
  // Replaces m_client, which destroys the client of an earlier call, so a reference from that call
  // must not be used again.
  ServiceClient& client(std::chrono::milliseconds timeout = 5s,
                        std::size_t answerLimit = kServiceAnswerLimit) {
    m_client = std::make_unique<ServiceClient>(
        m_service.origin(),
        newHttpClient(
            {.timeout = timeout, .bodyLimit = answerLimit, .extraCaFile = m_service.caFile()}));
    return *m_client;
  }

  void expectError(const ApiResult<std::optional<std::string>>& result, const std::string& message,
                   std::int64_t status) {
    // A failed ASSERT leaves only this helper: error() is not read on a success, and the calling
    // test carries on.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().Message, message);
    EXPECT_EQ(result.error().Status, status);
    // The tests pass s3cret as the token, so this catches an error text that repeats it.
    EXPECT_EQ(result.error().Message.find("s3cret"), std::string::npos);
  }

  // Declared before m_client, so the client is destroyed first, while the service still exists.
  FakeService m_service;
  std::unique_ptr<ServiceClient> m_client;
};

TEST_F(ServiceClientTest, HeadersAndBodyAsSent) {
  m_service.enqueue({.body = R"({"a":1})"});
  m_service.enqueue({.status = 204});
  auto& service = client();

  auto result = service.apiCall("s3cret", std::string(kWorkspace) + "?account_id=a+b", "GET", {});
  ASSERT_OK(result);
  EXPECT_EQ(result->value(), R"({"a":1})");
  // An empty token means no Authorization header at all. The 204 succeeds with an empty optional,
  // whereas a 200 without a body is an error.
  result = service.apiCall("", "/api/v1/auth/mobile/email-code/send", "POST",
                           JsonMap{{"email", "a<b>@example.com"}, {"device_name", "x"}});
  ASSERT_OK(result);
  EXPECT_FALSE(result->has_value());

  const auto requests = m_service.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, std::string(kWorkspace) + "?account_id=a+b");
  EXPECT_EQ(requests[0].header("Accept"), std::optional<std::string_view>("application/json"));
  EXPECT_EQ(requests[0].header("Authorization"), std::optional<std::string_view>("Bearer s3cret"));
  EXPECT_FALSE(requests[0].header("Content-Type").has_value());
  EXPECT_EQ(requests[0].body, "");
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_FALSE(requests[1].header("Authorization").has_value());
  EXPECT_EQ(requests[1].header("Content-Type"),
            std::optional<std::string_view>("application/json"));
  EXPECT_EQ(requests[1].body, R"({"device_name":"x","email":"a\u003cb\u003e@example.com"})");
}

TEST_F(ServiceClientTest, RefusedRouteSendsNothing) {
  auto& service = client();
  // In turn: a trailing slash, a bare prefix, a host smuggled in by a double slash, dots in the
  // query, and a whole URL.
  for (const std::string_view route : {"/api/v1/auth/mobile/logout/", "/api/v1/auth/mobile/",
                                       "//evil.example/api/v1/mobile/time-tracker/x",
                                       "/api/v1/mobile/time-tracker/x?y=..", "https://evil/"}) {
    SCOPED_TRACE(route);
    expectError(service.apiCall("s3cret", route, "GET", {}), "Unsupported connection request.", 0);
  }
  EXPECT_TRUE(m_service.requests().empty());
}

TEST_F(ServiceClientTest, TokenWithControlCharactersIsNeverSent) {
  auto& service = client();
  // The NUL case needs its length, 6 + 1 + 4 = 11, because a plain literal would end at the NUL
  // and leave a valid token.
  for (const std::string& token :
       {std::string("s3cret\r\nX-Injected: yes"), std::string("s3cret\nX-Injected: yes"),
        std::string("s3cret\0tail", 11), std::string("s3cret\x01"), std::string("s3cret\t")}) {
    SCOPED_TRACE(testing::PrintToString(token));
    expectError(service.apiCall(token, kWorkspace, "GET", {}), "Unsupported connection request.",
                0);
  }
  EXPECT_TRUE(m_service.requests().empty());
}

TEST_F(ServiceClientTest, AnswersAndWhatTheyBecome) {
  struct Case {
    std::string name;
    FakeAnswer answer;
    std::string message;
    std::int64_t status;
  };
  // A redirect is not followed and counts as unreachable. The body cut short promises 10 bytes and
  // sends 2; its status had arrived, so it is unreadable with 200. In the 422 case the field's
  // message wins over the general one.
  const Case cases[] = {
      {"200 with an empty body", {.status = 200}, kUnreadable, 200},
      {"200 with HTML", {.status = 200, .body = "<html></html>"}, kUnreadable, 200},
      {"200 with two values", {.status = 200, .body = "{} {}"}, kUnreadable, 200},
      {"500 with an HTML page",
       {.status = 500, .body = "<html>Oops</html>"},
       "Velkora could not complete that (error 500). Try again shortly.",
       500},
      {"401 without body", {.status = 401}, "Your sign-in has expired. Sign in again.", 401},
      {"422 with a field message",
       {.status = 422, .body = R"({"message":"Invalid.","errors":{"code":["Wrong code."]}})"},
       "Wrong code.",
       422},
      {"redirect",
       {.status = 302, .headers = {{"Location", "https://elsewhere.example/"}}},
       kUnreachable,
       0},
      {"dropped connection", {.drop = true}, kUnreachable, 0},
      {"body cut short", {.status = 200, .body = "{}", .contentLength = 10}, kUnreadable, 200},
  };
  auto& service = client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Queued just before its call, so each answer meets its own case on the one shared client.
    m_service.enqueue(c.answer);
    expectError(service.apiCall("s3cret", kWorkspace, "GET", {}), c.message, c.status);
  }
}

TEST_F(ServiceClientTest, LoneSurrogateInAnAnswerIsNotUnreadable) {
  m_service.enqueue({.body = R"({"name":"Caf\ud83d"})"});
  m_service.enqueue({.status = 422, .body = R"({"message":"Name \udc00 taken."})"});
  auto& service = client();
  const auto ok = service.apiCall("s3cret", kWorkspace, "GET", {});
  ASSERT_OK(ok);
  // Either half of a surrogate pair, standing alone, becomes U+FFFD, whose UTF-8 bytes are EF BF
  // BD.
  EXPECT_EQ(writeJson(readJson(ok->value()).value()), "{\"name\":\"Caf\xef\xbf\xbd\"}");
  expectError(service.apiCall("s3cret", kWorkspace, "GET", {}), "Name \xef\xbf\xbd taken.", 422);
}

TEST_F(ServiceClientTest, OversizedAnswerIsCutAndUnreadable) {
  // 1 + 100 + 2 = 103 bytes, valid JSON when read whole. A limit of 64 cuts it among the spaces,
  // while a limit of exactly 103 lets it through.
  const std::string big = "[" + std::string(100, ' ') + "1]";
  m_service.enqueue({.body = big});
  m_service.enqueue({.body = big});
  expectError(client(5s, 64).apiCall("s3cret", kWorkspace, "GET", {}), kUnreadable, 200);
  EXPECT_EQ(client(5s, big.size()).apiCall("s3cret", kWorkspace, "GET", {})->value(), big);
}

// Each time-limit case has a service of its own: a client that gave up may have left its
// answer unclaimed in the queue.
TEST_F(ServiceClientTest, NoAnswerWithinTheTimeLimit) {
  // The client gives up after 300 ms, long before the answer, so there is no status to report.
  m_service.enqueue({.delay = 3s});
  expectError(client(300ms).apiCall("s3cret", kWorkspace, "GET", {}), kUnreachable, 0);
}

TEST_F(ServiceClientTest, BodyNotReadWithinTheTimeLimit) {
  // The status arrives in time and only the body is late, which makes the result unreadable with
  // 200 instead of unreachable with 0.
  m_service.enqueue({.status = 200, .body = "{}", .bodyDelay = 10s});
  // 2 s leave room for the handshake on a loaded machine.
  expectError(client(2s).apiCall("s3cret", kWorkspace, "GET", {}), kUnreadable, 200);
}

}  // namespace
