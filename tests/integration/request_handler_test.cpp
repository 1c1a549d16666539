// The page, icon, probe and request guard, through real HTTP on loopback.
#include <gtest/gtest.h>

#include "common/json.h"
#include "test_app.h"
#include "test_util.h"

namespace {

// Expected on successes and errors alike, including answers to requests that could not be parsed.
const std::vector<std::pair<std::string, std::string>> kSecurityHeaders = {
    {"Cache-Control", "no-store"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
    {"X-Frame-Options", "DENY"},
};

void expectSecurityHeaders(const ClientResponse& response) {
  // Checks that do not stop the test, each labelled with its header, so one run reports every
  // header that is missing or wrong.
  for (const auto& [name, value] : kSecurityHeaders) {
    EXPECT_EQ(response.header(name), std::optional<std::string_view>(value)) << name;
  }
}

// Empty text passes too, so the callers check the length separately.
bool isLowerHex(const std::string& text) {
  return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(RequestHandlerTest, SecretsHaveTheirLengthsAndDifferPerServer) {
  TestApp first;
  TestApp second;
  const RequestHandler& app = first.app();
  // Cuts the token out from between "/app/" (5 characters) and the closing slash: a path of 70
  // characters gives substr(5, 64). The next check confirms that those two parts are really there.
  const std::string token = app.basePath.substr(5, app.basePath.size() - 6);
  EXPECT_TRUE(app.basePath.starts_with("/app/") && app.basePath.ends_with("/"));
  EXPECT_EQ(token.size(), 64u);
  EXPECT_TRUE(isLowerHex(token));
  EXPECT_EQ(app.nonce.size(), 32u);
  EXPECT_TRUE(isLowerHex(app.nonce));
  EXPECT_EQ(app.instance.size(), 64u);
  EXPECT_TRUE(isLowerHex(app.instance));
  EXPECT_EQ(app.url(), "http://" + first.address() + app.basePath);
  // Both servers are alive in the same process here, so the values must differ per server and not
  // just per program start.
  EXPECT_NE(app.basePath, second.app().basePath);
  EXPECT_NE(app.nonce, second.app().nonce);
  EXPECT_NE(app.instance, second.app().instance);
}

TEST(RequestHandlerTest, HostMustBeTheListenerAddressExactly) {
  TestApp test;
  const std::string port = test.address().substr(test.address().rfind(':') + 1);
  const std::string page = test.app().basePath;
  struct Case {
    std::string name;
    std::string raw;
    int status;
  };
  // buildRequest leaves the Host header out for nullopt but sends an empty one for an empty
  // string, so these are two separate cases. With an absolute target the authority in the target
  // decides: it is enough without a Host header, and a wrong one is refused even when the Host
  // header is right.
  const Case cases[] = {
      {"exact", buildRequest("GET", page, test.address()), 200},
      {"localhost with port", buildRequest("GET", page, "localhost:" + port), 403},
      {"no port", buildRequest("GET", page, std::string("127.0.0.1")), 403},
      {"other port", buildRequest("GET", page, std::string("127.0.0.1:1")), 403},
      {"trailing dot", buildRequest("GET", page, "127.0.0.1.:" + port), 403},
      {"a rebinding name", buildRequest("GET", page, "attacker.example:" + port), 403},
      {"LOCALHOST", buildRequest("GET", page, "LOCALHOST:" + port), 403},
      {"IPv6 loopback", buildRequest("GET", page, "[::1]:" + port), 403},
      {"port with a leading zero", buildRequest("GET", page, "127.0.0.1:0" + port), 403},
      {"user information", buildRequest("GET", page, "x@" + test.address()), 403},
      {"empty Host", buildRequest("GET", page, std::string()), 403},
      {"no Host header", buildRequest("GET", page, std::nullopt), 403},
      {"absolute target", buildRequest("GET", "http://" + test.address() + page, std::nullopt),
       200},
      {"absolute target wins over Host",
       buildRequest("GET", "http://localhost:" + port + page, test.address()), 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto response = exchangeRaw(test.address(), c.raw);
    ASSERT_OK(response);
    EXPECT_EQ(response->status, c.status);
    expectSecurityHeaders(*response);
    if (c.status == 403) {
      EXPECT_EQ(response->body, "Forbidden\n");
      EXPECT_EQ(response->header("Content-Type"),
                std::optional<std::string_view>("text/plain; charset=utf-8"));
    }
  }
}

TEST(RequestHandlerTest, RequestsTheServerCannotReadStillGetTheSecurityHeaders) {
  TestApp test;
  // Neither request can be parsed, one for its request line and the other for a header of 102,400
  // bytes, so there is no path or Host to judge. The headers have to be put on the server's own
  // error answers as well.
  for (const std::string& raw :
       {std::string("GARBAGE\r\n\r\n"),
        "GET / HTTP/1.1\r\nX-Big: " + std::string(100 * 1024, 'a') + "\r\n\r\n"}) {
    const auto response = exchangeRaw(test.address(), raw);
    ASSERT_OK(response);
    EXPECT_GE(response->status, 400);
    expectSecurityHeaders(*response);
  }
}

TEST(RequestHandlerTest, RoutesAndMethods) {
  TestApp test;
  const std::string base = test.app().basePath;
  // Has the right shape and length but the wrong token, so a 404 here comes from comparing the
  // token and not from a malformed path.
  const std::string otherBase = "/app/" + std::string(64, 'a') + "/";
  struct Case {
    std::string method;
    std::string target;
    int status;
    std::string body;  // checked for error answers only
  };
  // A known path with a wrong method gives 405, an unknown path 404. Methods are case-sensitive,
  // so "get" is not GET, while the probe takes any of the methods tried. The base path without its
  // closing slash is a 404, not a redirect. "%76" decodes to "v" and so reaches velkit.png; "%zz"
  // is no valid escape and matches nothing.
  const Case cases[] = {
      {"GET", base, 200, ""},
      {"GET", base + "?from=tray", 200, ""},
      {"GET", base.substr(0, base.size() - 1), 404, "404 page not found\n"},
      {"GET", base + "%76elkit.png", 200, ""},  // the path is compared percent-decoded
      {"POST", base, 405, "Method not allowed\n"},
      {"HEAD", base, 405, ""},
      {"get", base, 405, "Method not allowed\n"},
      {"GET", base + "velkit.png", 200, ""},
      {"PUT", base + "velkit.png", 405, "Method not allowed\n"},
      {"GET", base + "ping", 200, ""},
      {"POST", base + "ping", 200, ""},
      {"DELETE", base + "ping", 200, ""},
      {"GET", otherBase, 404, "404 page not found\n"},
      {"GET", otherBase + "ping", 404, "404 page not found\n"},
      {"GET", base + "index.html", 404, "404 page not found\n"},
      {"GET", base + "%zz", 404, "404 page not found\n"},
      {"GET", "/", 404, "404 page not found\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    const ClientResponse response = test.send(c.method, c.target);
    EXPECT_EQ(response.status, c.status);
    expectSecurityHeaders(response);
    // HEAD gets the 405 status and headers like the others, but its expected body is empty because
    // an answer to HEAD carries none.
    if (c.status >= 400) {
      EXPECT_EQ(response.body, c.body);
      EXPECT_EQ(response.header("Content-Type"),
                std::optional<std::string_view>("text/plain; charset=utf-8"));
    }
  }
}

TEST(RequestHandlerTest, PageCarriesTheRunsNonceInPolicyAndScript) {
  TestApp test;
  const std::string& nonce = test.app().nonce;
  const ClientResponse first = test.send("GET", test.app().basePath);
  const ClientResponse second = test.send("GET", test.app().basePath);
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.header("Content-Type"),
            std::optional<std::string_view>("text/html; charset=utf-8"));
  // The policy is compared whole, so any change to a directive or to their order has to be made
  // here too. The browser runs an inline script only if its nonce attribute equals the one in this
  // header, which is why both are checked against the same value.
  EXPECT_EQ(first.header("Content-Security-Policy"),
            std::optional<std::string_view>(
                "default-src 'none'; script-src 'nonce-" + nonce +
                "'; style-src 'unsafe-inline'; connect-src 'self'; img-src 'self' data:; "
                "base-uri 'none'; form-action 'none'; frame-ancestors 'none'"));
  EXPECT_NE(first.body.find("<script nonce=\"" + nonce + "\">"), std::string::npos);
  // No template placeholder may be left unfilled in the page.
  EXPECT_EQ(first.body.find("{{"), std::string::npos);
  // The nonce belongs to the run, not to the request, so two loads of the page are identical.
  EXPECT_EQ(first.body, second.body);

  TestApp nextRun;
  const ClientResponse other = nextRun.send("GET", nextRun.app().basePath);
  // A new server must not repeat the earlier nonce anywhere in its page.
  EXPECT_EQ(other.body.find(nonce), std::string::npos);
  EXPECT_NE(other.body.find("<script nonce=\"" + nextRun.app().nonce + "\">"), std::string::npos);
}

TEST(RequestHandlerTest, IconIsA160PixelPng) {
  TestApp test;
  const ClientResponse response = test.send("GET", test.app().basePath + "velkit.png");
  ASSERT_EQ(response.status, 200);
  EXPECT_EQ(response.header("Content-Type"), std::optional<std::string_view>("image/png"));
  // The checks below read up to byte 24, and substr throws if it starts past the end, so a short
  // body has to stop the test here. In the size check 0xa0 is 160, and the explicit length of 8
  // keeps the zero bytes, at which a plain C string would end.
  ASSERT_GE(response.body.size(), 24u);
  EXPECT_EQ(response.body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // IHDR: width and height, big-endian, at bytes 16 and 20.
  EXPECT_EQ(response.body.substr(16, 8), std::string("\0\0\0\xa0\0\0\0\xa0", 8));
}

TEST(RequestHandlerTest, ProbeReportsWindowOnceAnActionArrived) {
  TestApp test;
  const std::string probe = test.app().basePath + "ping";
  // Builds the whole expected answer, closing newline included, so an extra field or a different
  // key order fails the test.
  const auto expected = [&](bool window) {
    return "{\"instance\":\"" + test.app().instance +
           "\",\"window\":" + (window ? "true" : "false") + "}\n";
  };
  ClientResponse response = test.send("GET", probe);
  EXPECT_EQ(response.header("Content-Type"), std::optional<std::string_view>("application/json"));
  EXPECT_EQ(response.body, expected(false));
  EXPECT_EQ(test.send("POST", probe).body, expected(false));  // asking is no sign of life
  EXPECT_EQ(test.app().liveness.lastSeen.load(), 0);

  // The "ping" action, unlike a request to the ping path, counts as a sign of life and turns
  // window to true.
  EXPECT_EQ(test.postAction(R"({"action":"ping"})").status, 200);
  EXPECT_EQ(test.send("GET", probe).body, expected(true));
  // The closing action is answered without content, and a probe right after it still reports the
  // window: closing does not take the flag back at once.
  EXPECT_EQ(test.postAction(R"({"action":"closing"})").status, 204);
  EXPECT_EQ(test.send("GET", probe).body, expected(true));
}

}  // namespace
