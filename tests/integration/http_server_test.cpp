// The loopback HTTP server on its own, with a handler that echoes what it got.
#include "server/http_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "http_client.h"
#include "test_util.h"

namespace {

using namespace std::chrono_literals;

class HttpServerTest : public testing::Test {
 protected:
  void start(HttpServer::Handler handler, HttpServer::Options options = {}) {
    auto server = HttpServer::listenLoopback();
    ASSERT_OK(server);
    m_server = std::move(*server);
    m_server->serve(std::move(handler), options);
  }

  static HttpResponse echo(const HttpRequest& request) {
    HttpResponse response;
    response.setHeader("X-Method", request.method);
    response.setHeader("X-Target", request.target);
    response.setHeader("X-Body-Size", std::to_string(request.body.size()));
    response.body = request.body;
    return response;
  }

  std::string address() const { return m_server->address(); }

  std::unique_ptr<HttpServer> m_server;
};

TEST_F(HttpServerTest, ListensOnLoopbackWithASystemPort) {
  start(echo);
  EXPECT_TRUE(address().starts_with("127.0.0.1:"));
  EXPECT_NE(address(), "127.0.0.1:0");
}

TEST_F(HttpServerTest, BodyIsCutAtTheLimitAndTheConnectionClosed) {
  start(echo, {.headerTimeout = 10s, .bodyLimit = 1000});
  const std::string body(5000, 'x');
  const auto response = exchangeRaw(address(), buildRequest("POST", "/", address(), {}, body));
  ASSERT_OK(response);
  EXPECT_EQ(response->header("X-Body-Size"), std::optional<std::string_view>("1000"));
  EXPECT_EQ(response->header("Connection"), std::optional<std::string_view>("close"));
}

TEST_F(HttpServerTest, ChunkedBodyIsRead) {
  start(echo);
  const std::string raw =
      "POST /c HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
      "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n";
  const auto response = exchangeRaw(address(), raw);
  ASSERT_OK(response);
  EXPECT_EQ(response->body, "hello world");
}

TEST_F(HttpServerTest, HeadAnswerHasNoBody) {
  start(echo);
  const auto response = exchangeRaw(address(), buildRequest("HEAD", "/", address()), true);
  ASSERT_OK(response);
  EXPECT_EQ(response->header("X-Method"), std::optional<std::string_view>("HEAD"));
  EXPECT_EQ(response->body, "");
}

TEST_F(HttpServerTest, BadRequestsAreAnsweredAndClosed) {
  start(echo);
  struct Case {
    std::string name;
    std::string raw;
    int status;
  };
  const Case cases[] = {
      {"malformed request line", "GARBAGE\r\n\r\n", 400},
      {"bad header line", "GET / HTTP/1.1\r\nNo colon here\r\n\r\n", 400},
      {"oversized header", "GET / HTTP/1.1\r\nX-Big: " + std::string(100 * 1024, 'a') + "\r\n\r\n",
       431},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto response = exchangeRaw(address(), c.raw);
    ASSERT_OK(response);
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(response->header("Connection"), std::optional<std::string_view>("close"));
  }
  // The server is unharmed.
  EXPECT_OK(exchangeRaw(address(), buildRequest("GET", "/", address())));
}

TEST_F(HttpServerTest, SlowHeaderIsCutOffWithoutHoldingUpOthers) {
  start(echo, {.headerTimeout = 300ms, .bodyLimit = 65536});
  auto slow = std::async(std::launch::async, [&] {
    return serverClosesAfter(address(), "GET / HTTP/1.1\r\nHost: x\r\n", 5s);
  });
  EXPECT_OK(exchangeRaw(address(), buildRequest("GET", "/", address())));
  EXPECT_TRUE(slow.get());
}

TEST_F(HttpServerTest, AbruptDisconnectsLeaveTheServerServing) {
  std::atomic<int> handled = 0;
  start([&](const HttpRequest& request) {
    ++handled;
    return echo(request);
  });
  for (int i = 0; i < 20; ++i) {
    // Each client leaves mid-header, mid-body, or right after sending a whole request.
    const std::string whole = buildRequest("POST", "/", address(), {}, "abc");
    const std::string raw = i % 3 == 0   ? whole.substr(0, 10)
                            : i % 3 == 1 ? whole.substr(0, whole.size() - 1)
                                         : whole;
    serverClosesAfter(address(), raw, 1ms);
  }
  const auto response = exchangeRaw(address(), buildRequest("GET", "/alive", address()));
  ASSERT_OK(response);
  EXPECT_EQ(response->header("X-Target"), std::optional<std::string_view>("/alive"));
}

TEST_F(HttpServerTest, CloseEndsOpenConnectionsAtOnce) {
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  start([released, &entered](const HttpRequest& request) {
    if (request.target == "/hang") {
      entered.set_value();
      released.wait();
    }
    return echo(request);
  });
  std::promise<void> idleSent;
  auto idle = std::async(std::launch::async, [&] {
    return serverClosesAfter(address(), "GET / HTTP/1.1\r\nHo", 5s, [&] { idleSent.set_value(); });
  });
  auto busy = std::async(std::launch::async, [&] {
    return serverClosesAfter(address(), buildRequest("GET", "/hang", address()), 5s);
  });
  entered.get_future().wait();
  idleSent.get_future().wait();
  const std::string closedAddress = address();
  m_server->close();
  EXPECT_TRUE(idle.get());
  EXPECT_TRUE(busy.get());
  EXPECT_FALSE(exchangeRaw(closedAddress, buildRequest("GET", "/", closedAddress)).has_value());
  release.set_value();  // the handler finishes after the server is gone, harmlessly
}

}  // namespace
