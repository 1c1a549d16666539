// The service client behind an HTTP proxy (libcurl reads it from https_proxy): only the
// service's own answer counts, never the proxy's answer to CONNECT, and a proxy's refusal is
// told as the proxy's.
#include <gtest/gtest.h>

#include "connect_proxy.h"
#include "controller/service_client.h"
#include "fake_service.h"
#include "platform/http_client.h"
#include "squid.h"
#include "test_util.h"

namespace {

using namespace std::chrono_literals;

// A name no no-proxy list holds; the proxy tunnels it to the fake service, whose certificate
// carries it.
constexpr const char* kOrigin = "https://service.test";
constexpr const char* kWorkspace = "/api/v1/mobile/time-tracker/workspace";
// Expected where the failure is not put down to the proxy: a tunnel that closes or stalls, a
// certificate not trusted, or a service on the no-proxy list that cannot be found. The tests
// compare these texts whole, so new wording in the program has to be repeated here.
constexpr const char* kUnreachable = "Could not reach Velkora. Check your internet connection.";
// For a 407, whether the proxy got no credentials or wrong ones.
constexpr const char* kProxySignIn =
    "Your network's proxy asked for a sign-in that Time Tracker could not give. Check the proxy "
    "settings with whoever runs your network.";
constexpr const char* kProxyNoRoute = "Your network's proxy could not reach Velkora.";
constexpr const char* kProxyRefused =
    "Your network's proxy refused the connection to Velkora. Check the proxy settings with "
    "whoever runs your network.";
// For a proxy that never answered, so there is no HTTP status to go by; the client reports
// kProxyUnreachable in its place.
constexpr const char* kProxyUnreached =
    "Could not reach your network's proxy. Check the proxy settings with whoever runs your "
    "network.";

class HttpClientProxyTest : public testing::Test {
 protected:
  // Points libcurl at the proxy at `url` for the clients made after this, with `noProxy` as
  // the no-proxy list.
  void useProxy(const std::string& url, const std::optional<std::string>& noProxy = {}) {
    // Tests call this once for each case, so the settings of the case before go first. They are
    // held in the fixture because the clients are made after this method has returned.
    m_env.clear();
    m_env.push_back(std::make_unique<ScopedEnv>("https_proxy", url));
    m_env.push_back(std::make_unique<ScopedEnv>("no_proxy", noProxy));
    // libcurl also reads these spellings and the catch-all names. A value set on the machine
    // running the test could otherwise change the route: with no no_proxy, for example, NO_PROXY
    // would be read instead.
    for (const char* name : {"HTTPS_PROXY", "ALL_PROXY", "all_proxy", "NO_PROXY"}) {
      m_env.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
    }
  }
  void useProxy(const ConnectProxy& proxy) { useProxy(proxy.url()); }

  // Each call makes a new client, so no tunnel carries over from one to the next. With `trusted`
  // false the client is not told of the service's CA, and the TLS handshake inside the tunnel has
  // to fail.
  std::unique_ptr<HttpClient> client(std::chrono::milliseconds timeout, bool trusted = true) {
    return newHttpClient({.timeout = timeout, .extraCaFile = trusted ? m_service.caFile() : ""});
  }

  // One service lasts for the whole test, so its recorded requests add up over the cases of a
  // loop.
  FakeService m_service;
  std::vector<std::unique_ptr<ScopedEnv>> m_env;
};

TEST_F(HttpClientProxyTest, TheServiceAnswerKeepsItsStatusAndBody) {
  ConnectProxy proxy(m_service.port(), ConnectProxy::Mode::kTunnel);
  useProxy(proxy);
  // Answers are taken in the order queued: 201 for the bare client, then 422 and 200 for the two
  // apiCall calls. The first is not a 200 because that is the usual answer to CONNECT, and a
  // client that mixed up the two would go unnoticed.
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
  // The service did answer here, so its status and its own message reach the caller; without an
  // answer, Status is 0.
  EXPECT_EQ(refused.error().Status, 422);
  const auto answered = service.apiCall("t0k", kWorkspace, "GET", {});
  ASSERT_OK(answered);
  EXPECT_EQ(answered->value(), R"({"a":1})");

  ASSERT_EQ(m_service.requests().size(), 3u);
  EXPECT_EQ(m_service.requests()[2].header("Authorization"),
            std::optional<std::string_view>("Bearer t0k"));
  const auto lines = proxy.requestLines();
  // One CONNECT for each request: none of the queued answers sets keepAlive, so the second
  // client's two calls do not share a tunnel.
  ASSERT_EQ(lines.size(), 3u);
  // The name goes to the proxy unresolved, and 443 is the https default, as kOrigin names no port.
  // The proxy was given the fake service's real port when it was made.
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
  // Only the stall has to run out its limit, so it gets 500 ms, spent once by the bare client and
  // once by the ServiceClient. The others fail by themselves, well before 5 s.
  const Case cases[] = {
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
    // Not an ASSERT, so that the ServiceClient is still tried when the bare client wrongly reports
    // an answer.
    if (response.has_value()) {
      ADD_FAILURE() << "an answer with status " << response->status;
    } else if (c.clientError.has_value()) {
      EXPECT_EQ(response.error().message, *c.clientError);
    }

    ServiceClient service(kOrigin, client(c.timeout, c.trusted));
    const auto result = service.apiCall("t0k", kWorkspace, "GET", {});
    ASSERT_FALSE(result.has_value()) << writeJson(result->value_or(Json()));
    EXPECT_EQ(result.error().Message, kUnreachable);
    EXPECT_EQ(result.error().Status, 0);
    // One CONNECT from each of the two clients: both did go to the proxy, and neither tried again
    // after failing.
    EXPECT_EQ(proxy.requestLines().size(), 2u);
  }
  // Holds for the untrusted certificate too, where the tunnel does lead to the service: the
  // handshake fails before the request, and the token with it, is sent.
  EXPECT_TRUE(m_service.requests().empty());
}

// Through Debian's squid, which alone knows the service's name: a client that went around it
// would find no service.
class SquidProxyTest : public HttpClientProxyTest {
 protected:
  // Squid connects to whatever port CONNECT names, so the service's real port has to be in the
  // URL, unlike with ConnectProxy.
  std::string origin() const { return "https://service.test:" + std::to_string(m_service.port()); }
  std::unique_ptr<ServiceClient> service() {
    return std::make_unique<ServiceClient>(origin(), client(5s));
  }
};

TEST_F(SquidProxyTest, ReadsAndCommandsGoThroughTheTunnelOnce) {
  struct Case {
    std::string name;
    bool basicSignIn;
    std::string credentials;  // in the proxy's URL
  };
  const Case cases[] = {
      {"an open proxy", false, ""},
      {"a proxy that asks for Basic credentials, given in its URL", true,
       std::string(Squid::kUser) + ":" + Squid::kPassword},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Squid squid({.names = {"service.test"}, .basicSignIn = c.basicSignIn});
    ASSERT_TRUE(squid.ready());
    useProxy(squid.url(c.credentials));
    // The service outlives each case while squid is started anew. In the second case this is 2, so
    // the count below must be 4 and the POST is requests[3].
    const std::size_t before = m_service.requests().size();
    m_service.enqueue({.status = 200, .body = R"({"a":1})"});
    m_service.enqueue({.status = 201, .body = R"({"made":true})"});

    // `this->` is needed: the new variable already hides the method of the same name.
    const auto service = this->service();
    const auto read = service->apiCall("t0k", kWorkspace, "GET", {});
    ASSERT_OK(read);
    EXPECT_EQ(read->value(), R"({"a":1})");
    const auto made = service->apiCall("t0k", "/api/v1/mobile/time-tracker/timer", "POST",
                                       JsonMap{{"command_id", "c-1"}});
    ASSERT_OK(made);
    EXPECT_EQ(made->value(), R"({"made":true})");

    // Each reached the service once, through the proxy's tunnel.
    const auto& requests = m_service.requests();
    ASSERT_EQ(requests.size(), before + 2);
    EXPECT_EQ(requests[before + 1].header("Authorization"),
              std::optional<std::string_view>("Bearer t0k"));
    const std::string tunnel = "CONNECT service.test:" + std::to_string(m_service.port());
    // Squid logs a tunnel when it ends, which may be after the client has its answer, hence the
    // wait. Only the last entry is compared, so an earlier one, such as a 407 before the
    // credentials were sent, does no harm.
    EXPECT_TRUE(waitUntil([&] {
      const auto logged = squid.requests();
      return !logged.empty() && logged.back() == tunnel + " TCP_TUNNEL/200";
    })) << testing::PrintToString(squid.requests());
  }
}

TEST_F(SquidProxyTest, AProxysRefusalIsToldAsTheProxys) {
  // Nothing listens here. It serves as the service's port in the 503 case and as the proxy's port
  // in the proxyGone cases.
  const unsigned short closed = unusedLoopbackPort();
  struct Case {
    std::string name;
    Squid::Options squid;
    std::string credentials;             // in the proxy's URL
    bool serviceClosed = false;          // the proxy finds nothing at the service's address
    bool proxyGone = false;              // nothing listens where the proxy should be
    std::optional<std::string> noProxy;  // no_proxy
    // 0 means that the error is not the proxy's.
    int proxyStatus = 0;                 // the client's error
    const char* message = nullptr;       // the user's
  };
  // In the last case libcurl takes \".service.test\" to cover service.test itself and goes direct.
  // The name does not resolve outside squid, so the failure is an ordinary one and the missing
  // proxy is not blamed.
  const Case cases[] = {
      {.name = "407: no credentials",
       .squid = {.basicSignIn = true},
       .proxyStatus = 407,
       .message = kProxySignIn},
      {.name = "407: a wrong password",
       .squid = {.basicSignIn = true},
       .credentials = std::string(Squid::kUser) + ":wrong",
       .proxyStatus = 407,
       .message = kProxySignIn},
      {.name = "403: the proxy refuses the service",
       .squid = {.refuseAll = true},
       .proxyStatus = 403,
       .message = kProxyRefused},
      {.name = "503: the proxy cannot reach the service",
       .serviceClosed = true,
       .proxyStatus = 503,
       .message = kProxyNoRoute},
      {.name = "nothing where the proxy should be",
       .proxyGone = true,
       .proxyStatus = kProxyUnreachable,
       .message = kProxyUnreached},
      {.name = "nothing where the proxy should be, but the service is on the no-proxy list",
       .proxyGone = true,
       .noProxy = "example.com,.service.test",
       .message = kUnreachable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Squid::Options options = c.squid;
    // Every case needs the name: without it the 503 would come from a failed lookup, not from the
    // closed port.
    options.names = {"service.test"};
    Squid squid(options);
    ASSERT_TRUE(squid.ready());
    // Squid runs in the proxyGone cases as well, but the client is pointed at the closed port
    // instead.
    useProxy(c.proxyGone ? "http://127.0.0.1:" + std::to_string(closed) : squid.url(c.credentials),
             c.noProxy);
    const std::string origin =
        c.serviceClosed ? "https://service.test:" + std::to_string(closed) : this->origin();

    const auto sent = client(5s)->send({.method = "GET", .url = origin + kWorkspace});
    ASSERT_FALSE(sent.has_value()) << "an answer with status " << sent->status;
    EXPECT_EQ(sent.error().proxyStatus, c.proxyStatus) << sent.error().message;

    ServiceClient service(origin, client(5s));
    const auto made = service.apiCall("t0k", "/api/v1/mobile/time-tracker/timer", "POST",
                                      JsonMap{{"command_id", "c-1"}});
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error().Message, c.message);
    // The proxy's 407, 403 or 503 must not show up here, where a caller would take it for the
    // service's status.
    EXPECT_EQ(made.error().Status, 0);
  }
  EXPECT_TRUE(m_service.requests().empty());
}

}  // namespace
