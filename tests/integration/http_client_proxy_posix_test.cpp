// The service client behind an HTTP proxy (libcurl reads it from https_proxy): only the
// service's own answer counts, never the proxy's answer to CONNECT.
#include <gtest/gtest.h>

#include "connect_proxy.h"
#include "controller/service_client.h"
#include "fake_service.h"
#include "platform/http_client.h"
#include "test_util.h"

namespace {

using namespace std::chrono_literals;

// A name no no-proxy list holds; the proxy tunnels it to the fake service, whose certificate
// carries it.
constexpr const char* kOrigin = "https://service.test";
constexpr const char* kWorkspace = "/api/v1/mobile/time-tracker/workspace";
constexpr const char* kUnreachable = "Could not reach Velkora. Check your internet connection.";

// Puts a local proxy between the client and the fake service through the environment alone, so the
// order in a test is fixed: start the proxy, call useProxy, then make the client.
class HttpClientProxyTest : public testing::Test {
 protected:
  // Points libcurl at `proxy` for the clients made after this.
  void useProxy(const ConnectProxy& proxy) {
    // The previous case's settings go first, so that two ScopedEnv objects for one name never
    // overlap.
    m_env.clear();
    m_env.push_back(std::make_unique<ScopedEnv>("https_proxy", proxy.url()));
    // libcurl can take a proxy from the first three names too, and a no-proxy entry that matched
    // the host would send the request past the proxy under test.
    for (const char* name : {"HTTPS_PROXY", "ALL_PROXY", "all_proxy", "NO_PROXY", "no_proxy"}) {
      m_env.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
    }
  }

  // With `trusted` false the client is not given the service's CA file, so TLS fails inside a
  // tunnel that otherwise works.
  std::unique_ptr<HttpClient> client(std::chrono::milliseconds timeout, bool trusted = true) {
    return newHttpClient({.timeout = timeout, .extraCaFile = trusted ? m_service.caFile() : ""});
  }

  FakeService m_service;
  std::vector<std::unique_ptr<ScopedEnv>> m_env;
};

TEST_F(HttpClientProxyTest, TheServiceAnswerKeepsItsStatusAndBody) {
  ConnectProxy proxy(m_service.port(), ConnectProxy::Mode::kTunnel);
  useProxy(proxy);
  // Taken in order: 201 by the bare client, then 422 and 200 by the two apiCall requests.
  m_service.enqueue({.status = 201, .body = R"({"made":true})"});
  m_service.enqueue({.status = 422, .body = R"({"message":"Not like that."})"});
  m_service.enqueue({.status = 200, .body = R"({"a":1})"});

  const auto response =
      client(5s)->send({.method = "GET", .url = std::string(kOrigin) + kWorkspace});
  ASSERT_OK(response);
  EXPECT_EQ(response->status, 201);
  EXPECT_EQ(response->body, R"({"made":true})");
  EXPECT_FALSE(response->bodyError.has_value());

  ServiceClient service(kOrigin, client(5s));
  const auto refused = service.apiCall("t0k", kWorkspace, "GET", {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Message, "Not like that.");
  EXPECT_EQ(refused.error().Status, 422);
  const auto answered = service.apiCall("t0k", kWorkspace, "GET", {});
  ASSERT_OK(answered);
  EXPECT_EQ(answered->value(), R"({"a":1})");

  ASSERT_EQ(m_service.requests().size(), 3u);
  EXPECT_EQ(m_service.requests()[2].header("Authorization"),
            std::optional<std::string_view>("Bearer t0k"));
  const auto lines = proxy.requestLines();
  // Three requests make three CONNECT lines, so the two calls through one ServiceClient do not
  // share a tunnel. Port 443 comes from the https scheme, since kOrigin names no port.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "CONNECT service.test:443 HTTP/1.1");
}

TEST_F(HttpClientProxyTest, NoAnswerBehindTheProxyIsNoAnswer) {
  struct Case {
    std::string name;
    ConnectProxy::Mode mode;
    bool trusted;
    std::chrono::milliseconds timeout;
    std::optional<std::string> clientError;  // the client's exact text, where it is ours
  };
  const Case cases[] = {
      {"proxy refuses with 407", ConnectProxy::Mode::kRefuse, true, 5s, std::nullopt},
      {"tunnel closed before TLS", ConnectProxy::Mode::kCloseAfterConnect, true, 5s, std::nullopt},
      {"certificate not trusted", ConnectProxy::Mode::kTunnel, false, 5s, std::nullopt},
      {"tunnel stalls", ConnectProxy::Mode::kStallAfterConnect, true, 500ms,
       std::string(kTimeLimitText)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectProxy proxy(m_service.port(), c.mode);
    useProxy(proxy);

    const auto response =
        client(c.timeout, c.trusted)->send({.method = "GET", .url = std::string(kOrigin) + "/"});
    if (response.has_value()) {
      ADD_FAILURE() << "an answer with status " << response->status;
    } else if (c.clientError.has_value()) {
      EXPECT_EQ(response.error().message, *c.clientError);
    }

    ServiceClient service(kOrigin, client(c.timeout, c.trusted));
    const auto result = service.apiCall("t0k", kWorkspace, "GET", {});
    // The streamed text is built only on failure, when `result` does hold a value to print.
    ASSERT_FALSE(result.has_value()) << writeJson(result->value_or(Json()));
    EXPECT_EQ(result.error().Message, kUnreachable);
    EXPECT_EQ(result.error().Status, 0);
    // One CONNECT from the bare client and one from apiCall: a failure is not retried.
    EXPECT_EQ(proxy.requestLines().size(), 2u);
  }
  // Holds over all four cases: even where the tunnel reaches the service, the untrusted
  // certificate ends the handshake before a request and its token are sent.
  EXPECT_TRUE(m_service.requests().empty());
}

}  // namespace
