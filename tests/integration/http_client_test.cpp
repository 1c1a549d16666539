// The platform HTTP client against the fake service on loopback.
#include "platform/http_client.h"

#include <gtest/gtest.h>

#include <atomic>

#include "fake_service.h"
#include "test_util.h"

namespace {

using namespace std::chrono_literals;

class HttpClientTest : public testing::Test {
 protected:
  // Each call makes a new client with no connections yet. A test that needs a kept connection has
  // to hold on to one client and send through it twice. The default body limit is 1 MiB.
  std::unique_ptr<HttpClient> client(std::chrono::milliseconds timeout = 5s,
                                     std::size_t bodyLimit = 1 << 20) {
    return newHttpClient(
        {.timeout = timeout, .bodyLimit = bodyLimit, .extraCaFile = m_service.caFile()});
  }
  HttpClientRequest get(const std::string& path = "/x") {
    return {.method = "GET", .url = m_service.origin() + path};
  }

  // gtest builds the fixture anew for each test, so the queue of answers and the list of requests
  // start empty.
  FakeService m_service;
};

TEST_F(HttpClientTest, SendsExactlyTheRequestGiven) {
  m_service.enqueue({.status = 200, .body = R"({"ok":true})"});
  m_service.enqueue({.status = 201, .body = "made"});
  m_service.enqueue({.status = 200});
  auto http = client();

  auto response =
      http->send({.method = "GET",
                  .url = m_service.origin() + "/api/a?b=c%20d",
                  .headers = {{"Accept", "application/json"}, {"Authorization", "Bearer t0k"}}});
  ASSERT_OK(response);
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, R"({"ok":true})");
  EXPECT_FALSE(response->truncated);
  EXPECT_FALSE(response->bodyError.has_value());

  response = http->send({.method = "PATCH",
                         .url = m_service.origin() + "/api/b",
                         .headers = {{"Content-Type", "application/json"}},
                         .body = R"({"x":1})"});
  ASSERT_OK(response);
  EXPECT_EQ(response->status, 201);

  response = http->send({.method = "POST", .url = m_service.origin() + "/api/c"});
  ASSERT_OK(response);

  const auto requests = m_service.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "GET");
  // The target must arrive byte for byte: %20 neither decoded to a space nor escaped again to
  // %2520.
  EXPECT_EQ(requests[0].target, "/api/a?b=c%20d");
  EXPECT_EQ(requests[0].header("Accept"), std::optional<std::string_view>("application/json"));
  EXPECT_EQ(requests[0].header("Authorization"), std::optional<std::string_view>("Bearer t0k"));
  EXPECT_FALSE(requests[0].header("Content-Type").has_value());
  EXPECT_EQ(requests[1].method, "PATCH");
  EXPECT_EQ(requests[1].body, R"({"x":1})");
  EXPECT_EQ(requests[1].header("Content-Type"),
            std::optional<std::string_view>("application/json"));
  EXPECT_EQ(requests[2].method, "POST");
  EXPECT_EQ(requests[2].body, "");
  // libcurl by itself gives a POST a form Content-Type, and may add Expect to one with a body. The
  // caller gave neither header, so neither may be sent.
  EXPECT_FALSE(requests[2].header("Content-Type").has_value());
  EXPECT_FALSE(requests[2].header("Expect").has_value());
}

TEST_F(HttpClientTest, HeadersThatCouldSplitTheRequestAreRefused) {
  struct Case {
    std::string name;
    std::string header;
    std::string value;
  };
  // Each case carries the text s3cret, so that one check below can tell whether an error repeats
  // what it refused. The strings with a NUL give their length, as a plain literal would end at the
  // NUL: 13 characters, the NUL and 4 more make 18.
  const Case cases[] = {
      {"CR LF in a value", "Authorization", "Bearer s3cret\r\nX-Injected: yes"},
      {"LF in a value", "Authorization", "Bearer s3cret\nX-Injected: yes"},
      {"CR in a value", "Authorization", "Bearer s3cret\rX"},
      {"NUL in a value", "Authorization", std::string("Bearer s3cret\0tail", 18)},
      {"other control character in a value", "Authorization", "Bearer s3cret\x01"},
      {"DEL in a value", "Authorization", "Bearer s3cret\x7f"},
      {"CR LF in a name", "X-Injected: yes\r\nAuthorization", "Bearer s3cret"},
      {"NUL in a name", std::string("X\0s3cret", 8), "v"},
      {"colon in a name", "X-A: s3cret", "v"},
      {"space in a name", "X s3cret", "v"},
      {"empty name", "", "s3cret"},
  };
  auto http = client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpClientRequest request = get();
    // The bad header follows a good one, so checking only the first would not be enough.
    request.headers = {{"Accept", "application/json"}, {c.header, c.value}};
    const auto response = http->send(request);
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().message.find("s3cret"), std::string::npos);
  }
  // The refusal comes before anything is sent; a request cleaned up and sent anyway would be
  // counted here.
  EXPECT_TRUE(m_service.requests().empty());

  // A tab is white space a value may hold.
  m_service.enqueue({.status = 200});
  HttpClientRequest request = get();
  request.headers = {{"X-Tab", "a\tb"}};
  ASSERT_OK(http->send(request));
  ASSERT_EQ(m_service.requests().size(), 1u);
  EXPECT_EQ(m_service.requests()[0].header("X-Tab"), std::optional<std::string_view>("a\tb"));
}

TEST_F(HttpClientTest, RedirectsAreRefusedNotFollowed) {
  for (const int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    // Location leads back to the same service, so a client that followed it would leave a second
    // request there.
    m_service.enqueue({.status = status, .headers = {{"Location", m_service.origin() + "/other"}}});
    const auto response = client()->send(get());
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().message, "redirects refused");
  }
  // One for each of the five statuses, none for /other.
  EXPECT_EQ(m_service.requests().size(), 5u);
  // A 3xx without a place to go is just an answer.
  m_service.enqueue({.status = 304});
  const auto response = client()->send(get());
  ASSERT_OK(response);
  EXPECT_EQ(response->status, 304);
}

TEST_F(HttpClientTest, BodyIsCutAtTheLimit) {
  m_service.enqueue({.body = std::string(5000, 'a')});
  m_service.enqueue({.body = std::string(100, 'b')});
  // The limit is 100 bytes: the first answer, of 5000, is cut to 100 and marked truncated, while
  // the second, of exactly 100, is whole. Sending both through one client also shows that it still
  // works after a cut.
  auto http = client(5s, 100);
  auto response = http->send(get());
  ASSERT_OK(response);
  EXPECT_TRUE(response->truncated);
  EXPECT_EQ(response->body, std::string(100, 'a'));
  response = http->send(get());
  ASSERT_OK(response);
  EXPECT_FALSE(response->truncated);
  EXPECT_EQ(response->body, std::string(100, 'b'));
}

// Each time-limit case has a service of its own: a client that gave up may have left its
// answer unclaimed in the queue.
TEST_F(HttpClientTest, NoAnswerWithinTheTimeLimit) {
  // The answer takes ten times the client's limit, and not even a status arrives, so the send
  // itself fails.
  m_service.enqueue({.delay = 3s});
  EXPECT_FALSE(client(300ms)->send(get()).has_value());
}

TEST_F(HttpClientTest, AKeptConnectionThatStopsAnsweringEndsAtTheLimit) {
  // Whatever the HTTP stack's own timeouts do with a connection it kept: a request that may
  // not go again waits for no more than the whole limit.
  auto http = client(1s);
  m_service.enqueue({.body = "first", .keepAlive = true});
  ASSERT_OK(http->send(get()));
  // Atomic because the service sets it from another thread while send() blocks this one.
  std::atomic<bool> answered{false};
  m_service.enqueue({.body = "late", .delay = 5s, .beforeAnswer = [&] { answered = true; }});
  // This must return after about 1 s, while the answer is due after 5 s. Had the client waited for
  // it, `answered` would be true by now.
  const auto response = http->send(get());
  EXPECT_FALSE(answered) << "the request waited for the service, past its limit";
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().message, kTimeLimitText);
}

TEST_F(HttpClientTest, BodyNotReadWithinTheTimeLimit) {
  // Headers in time, body too late: an answer whose body could not be read.
  m_service.enqueue({.status = 200, .body = "late", .bodyDelay = 10s});
  const auto response = client(2s)->send(get());  // room for the handshake on a loaded machine
  ASSERT_OK(response);
  // The status came in time and is kept; only bodyError tells the caller that the body is not to
  // be relied on.
  EXPECT_EQ(response->status, 200);
  EXPECT_TRUE(response->bodyError.has_value());
}

TEST_F(HttpClientTest, BrokenAnswersAndNoAnswer) {
  // The service hangs up without a status line, so there is no response at all, unlike the case
  // below.
  m_service.enqueue({.drop = true});
  EXPECT_FALSE(client()->send(get()).has_value());

  // The connection ends before the promised body.
  m_service.enqueue({.status = 200, .body = "short", .contentLength = 50});
  // Five of the 50 promised bytes arrive. The status line was whole, so this is still a response,
  // with the early end told in bodyError.
  const auto response = client()->send(get());
  ASSERT_OK(response);
  EXPECT_TRUE(response->bodyError.has_value());

  const std::string origin = m_service.origin();
  const auto closed =
      newHttpClient({.timeout = 2s})
          ->send({.method = "GET", .url = origin.substr(0, origin.rfind(':')) + ":1/"});
  EXPECT_FALSE(closed.has_value());
}

}  // namespace
