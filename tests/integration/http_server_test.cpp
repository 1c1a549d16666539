// The loopback HTTP server on its own, with a handler that echoes what it got.
#include "server/http_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "http_client.h"
#include "test_util.h"
#include "thread_exit.h"

namespace {

using namespace std::chrono_literals;

// Answers with what it got: method, target and body size in headers, the body as body.
HttpResponse echo(const HttpRequest& request) {
  HttpResponse response;
  response.setHeader("X-Method", request.method);
  response.setHeader("X-Target", request.target);
  response.setHeader("X-Body-Size", std::to_string(request.body.size()));
  response.body = request.body;
  return response;
}

class HttpServerTest : public testing::Test {
 protected:
  void start(HttpServer::Handler handler, HttpServer::Options options = {}) {
    auto server = HttpServer::listenLoopback();
    ASSERT_OK(server);
    m_server = std::move(*server);
    m_server->serve(std::move(handler), options);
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
      {"two Host headers", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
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
  start([released, &entered](const HttpRequest& request) -> HttpReply {
    if (request.target != "/hang") return echo(request);
    return DeferredResponse{.run = [released, &entered, request] {
      entered.set_value();
      released.wait();
      return echo(request);
    }};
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
  release.set_value();  // the work finishes after the server is gone, harmlessly
}

TEST_F(HttpServerTest, CloseJoinsAWorkerWhoseAnswerIsOut) {
  // The program ends right after close(). A worker that answered but was left to end on its
  // own could run its thread-exit clean-up after the TLS library's own at exit, and that
  // thread's state would never be freed, however long what the job held takes to go.
  struct SlowToGo {
    ~SlowToGo() { std::this_thread::sleep_for(100ms); }
  };
  thread_exit::reset(300ms);
  start([](const HttpRequest& request) -> HttpReply {
    return DeferredResponse{.run = [request, held = std::make_shared<SlowToGo>()] {
      thread_exit::use();
      return echo(request);
    }};
  });
  ASSERT_OK(exchangeRaw(address(), buildRequest("GET", "/", address())));
  m_server->close();
  EXPECT_EQ(thread_exit::cleanedUp(), 1);
}

// Work that blocks until released, on the server's workers; every other request is
// answered in place.
class BlockingWork {
 public:
  HttpReply operator()(const HttpRequest& request) {
    if (request.target != "/slow") return echo(request);
    ++deferred;
    HttpResponse busy;
    busy.status = 503;
    return DeferredResponse{.run =
                                [this, request] {
                                  ++running;
                                  m_released.wait();
                                  return echo(request);
                                },
                            .busy = busy};
  }
  void release() { m_release.set_value(); }

  std::atomic<int> deferred = 0;  // handed to the workers
  std::atomic<int> running = 0;   // taken up by a worker

 private:
  std::promise<void> m_release;
  std::shared_future<void> m_released = m_release.get_future().share();
};

TEST_F(HttpServerTest, BlockedWorkersNeitherDelayQuickAnswersNorQueueWithoutEnd) {
  BlockingWork work;
  start(std::ref(work), {.workers = 2, .queueLimit = 1});
  const auto slow = [&] {
    return std::async(std::launch::async, [&] {
      return exchangeRaw(address(), buildRequest("GET", "/slow", address()));
    });
  };
  auto first = slow();
  auto second = slow();
  ASSERT_TRUE(waitUntil([&] { return work.running == 2; }));
  auto queued = slow();
  ASSERT_TRUE(waitUntil([&] { return work.deferred == 3; }));

  // Every worker is blocked and the queue is full: quick answers still come, and more work
  // is refused at once with its busy answer.
  const auto quick = exchangeRaw(address(), buildRequest("GET", "/quick", address()));
  ASSERT_OK(quick);
  EXPECT_EQ(quick->header("X-Target"), std::optional<std::string_view>("/quick"));
  const auto refused = exchangeRaw(address(), buildRequest("GET", "/slow", address()));
  ASSERT_OK(refused);
  EXPECT_EQ(refused->status, 503);
  EXPECT_EQ(work.running, 2);

  work.release();
  for (auto* pending : {&first, &second, &queued}) {
    const auto response = pending->get();
    ASSERT_OK(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->header("X-Target"), std::optional<std::string_view>("/slow"));
  }
}

TEST_F(HttpServerTest, ClientsThatStallAreCutOff) {
  const std::string hugeBody(32 * 1024 * 1024, 'x');
  start(
      [&](const HttpRequest& request) {
        HttpResponse response;
        if (request.target == "/huge") response.body = hugeBody;
        return response;
      },
      {.headerTimeout = 5s, .bodyTimeout = 300ms, .writeTimeout = 300ms});

  // A body announced and never sent.
  EXPECT_TRUE(serverClosesAfter(address(),
                                "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc", 5s));

  // An answer the client never reads: the write can't finish and the connection goes.
  auto reader = ClientConnection::open(address());
  ASSERT_OK(reader);
  ASSERT_OK((*reader)->write(buildRequest("GET", "/huge", address())));
  ASSERT_TRUE(waitUntil([&] { return m_server->connectionCount() == 1; }));
  EXPECT_TRUE(waitUntil([&] { return m_server->connectionCount() == 0; }));
}

TEST_F(HttpServerTest, AtTheConnectionLimitTheIdlestGoes) {
  start(echo, {.headerTimeout = 60s, .maxConnections = 4});
  std::vector<std::unique_ptr<ClientConnection>> idle;
  for (int i = 0; i < 4; ++i) {
    auto connection = ClientConnection::open(address(), 5s);
    ASSERT_OK(connection);
    idle.push_back(std::move(*connection));
    ASSERT_TRUE(waitUntil([&] { return m_server->connectionCount() == idle.size(); }));
  }
  const auto response = exchangeRaw(address(), buildRequest("GET", "/still", address()));
  ASSERT_OK(response);
  EXPECT_EQ(response->header("X-Target"), std::optional<std::string_view>("/still"));
  EXPECT_TRUE(idle.front()->closedByServer());  // the oldest made room
  // The others are still open: each still gets an answer.
  for (std::size_t i = 1; i < idle.size(); ++i) {
    ASSERT_OK(idle[i]->write(buildRequest("GET", "/", address())));
    EXPECT_OK(idle[i]->readResponse());
  }
}

// Holds the handler's thread on a request until let go.
struct Gate {
  std::atomic<bool> reached = false;
  std::atomic<bool> released = false;
  void hold() {
    reached = true;
    released.wait(false);
  }
  void release() {
    released = true;
    released.notify_all();
  }
};

// However the test ends: lets every gate go, then stops the server while the gates live.
struct ReleaseAll {
  std::vector<Gate*> gates;
  std::unique_ptr<HttpServer>& server;
  ~ReleaseAll() {
    for (Gate* gate : gates) gate->release();
    server.reset();
  }
};

TEST_F(HttpServerTest, AtTheConnectionLimitARequestNotYetReadIsNotIdle) {
  // Connections take turns between the two I/O threads, the acceptor's first; a request to
  // /block holds up the second one, and with it every odd connection.
  Gate block;
  const ReleaseAll releaseAll{{&block}, m_server};
  start(
      [&](const HttpRequest& request) {
        if (request.target == "/block") block.hold();
        return echo(request);
      },
      {.headerTimeout = 60s, .maxConnections = 4, .ioThreads = 2});

  std::vector<std::unique_ptr<ClientConnection>> connections;
  for (const std::string_view request : {"", "/block", "", "/waiting"}) {
    auto connection = ClientConnection::open(address(), 5s);
    ASSERT_OK(connection);
    if (!request.empty()) {
      ASSERT_OK((*connection)->write(buildRequest("GET", std::string(request), address())));
    }
    connections.push_back(std::move(*connection));
    ASSERT_TRUE(waitUntil([&] { return m_server->connectionCount() == connections.size(); }));
    if (request == "/block") {
      ASSERT_TRUE(waitUntil([&] { return block.reached.load(); }));
    }
  }
  // The first and third answer something: the oldest connection not answering is now the
  // fourth, whose request sits unread behind the blocked thread.
  for (const std::size_t i : {0u, 2u}) {
    ASSERT_OK(connections[i]->write(buildRequest("GET", "/", address())));
    ASSERT_OK(connections[i]->readResponse());
  }

  const auto fifth = exchangeRaw(address(), buildRequest("GET", "/fifth", address()));
  ASSERT_OK(fifth);
  EXPECT_TRUE(connections[0]->closedByServer());  // the idlest made room
  block.release();
  for (const auto& [i, target] :
       {std::pair<std::size_t, std::string_view>{1, "/block"}, {3, "/waiting"}}) {
    const auto answer = connections[i]->readResponse();
    ASSERT_OK(answer) << target;
    EXPECT_EQ(answer->header("X-Target"), std::optional<std::string_view>(target));
  }
}

TEST_F(HttpServerTest, AtTheConnectionLimitARequestReadButNotYetParsedIsNotIdle) {
  // The kept connections are all on the second I/O thread (the even ones, on the first, are
  // asked once and let go). While /first holds that thread, a new connection's request and
  // /second arrive; once /first is let go, the thread takes the new request in as it starts
  // the connection, and is then held by /second before it parses it. A connection opened
  // after that is idle, and so is /first's once its answer is out: the next new connection
  // must make room with one of them, and not with the one whose request has left the socket.
  Gate first;
  Gate second;
  const ReleaseAll releaseAll{{&first, &second}, m_server};
  start(
      [&](const HttpRequest& request) {
        if (request.target == "/first") first.hold();
        if (request.target == "/second") second.hold();
        return echo(request);
      },
      {.headerTimeout = 60s, .maxConnections = 4, .ioThreads = 2});
  // A kept connection, or one asked once and let go.
  std::size_t open = 0;
  const auto connect = [&](bool keep) {
    std::unique_ptr<ClientConnection> connection;
    if (!keep) {
      EXPECT_OK(exchangeRaw(address(), buildRequest("GET", "/", address())));
    } else if (auto opened = ClientConnection::open(address(), 5s)) {
      connection = std::move(*opened);
      ++open;
    }
    EXPECT_TRUE(waitUntil([&] { return m_server->connectionCount() == open; }));
    return connection;
  };
  connect(false);
  const auto held = connect(true);
  connect(false);
  const auto holder = connect(true);
  ASSERT_TRUE(held && holder);
  ASSERT_OK(held->write(buildRequest("GET", "/first", address())));
  ASSERT_TRUE(waitUntil([&] { return first.reached.load(); }));
  connect(false);
  const auto latest = connect(true);
  ASSERT_TRUE(latest);
  ASSERT_OK(latest->write(buildRequest("GET", "/latest", address())));
  ASSERT_OK(holder->write(buildRequest("GET", "/second", address())));
  first.release();
  ASSERT_OK(held->readResponse());
  ASSERT_TRUE(waitUntil([&] { return second.reached.load(); }));
  connect(false);
  const auto spare = connect(true);
  ASSERT_TRUE(spare);

  const auto next = exchangeRaw(address(), buildRequest("GET", "/next", address()));
  ASSERT_OK(next);
  EXPECT_EQ(next->header("X-Target"), std::optional<std::string_view>("/next"));
  second.release();
  for (const auto& [connection, target] :
       {std::pair<ClientConnection*, std::string_view>{holder.get(), "/second"},
        {latest.get(), "/latest"}}) {
    const auto answer = connection->readResponse();
    ASSERT_OK(answer) << target;
    EXPECT_EQ(answer->header("X-Target"), std::optional<std::string_view>(target));
  }
}

TEST_F(HttpServerTest, ProtocolDetails) {
  start(echo);
  const auto twice = [&](const std::string& raw) {
    std::vector<ClientResponse> answers;
    auto connection = ClientConnection::open(address());
    if (!connection.has_value()) return answers;
    for (int i = 0; i < 2; ++i) {
      if (!(*connection)->write(raw).has_value()) break;
      auto response = (*connection)->readResponse();
      if (!response.has_value()) break;
      answers.push_back(*response);
    }
    return answers;
  };

  // An HTTP/1.0 client that asks to keep the connection is told it is kept, and it is.
  const auto old = twice("GET /old HTTP/1.0\r\nHost: x\r\nConnection: keep-alive\r\n\r\n");
  ASSERT_EQ(old.size(), 2u);
  EXPECT_EQ(old[0].header("Connection"), std::optional<std::string_view>("keep-alive"));

  // A 204 has no Content-Length.
  m_server->close();
  start([](const HttpRequest&) {
    HttpResponse response;
    response.status = 204;
    return response;
  });
  const auto empty = exchangeRaw(address(), buildRequest("POST", "/", address(), {}, "x"));
  ASSERT_OK(empty);
  EXPECT_EQ(empty->status, 204);
  EXPECT_FALSE(empty->header("Content-Length").has_value());
}

TEST_F(HttpServerTest, ExpectContinueIsAnswered) {
  start(echo);
  auto connection = ClientConnection::open(address(), 3s);
  ASSERT_OK(connection);
  ASSERT_OK(
      (*connection)
          ->write(
              "POST / HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n"));
  const auto interim = (*connection)->readUntil("\r\n\r\n");
  ASSERT_OK(interim);
  EXPECT_TRUE(interim->starts_with("HTTP/1.1 100 Continue\r\n")) << *interim;
  ASSERT_OK((*connection)->write("hello"));
  const auto response = (*connection)->readResponse();
  ASSERT_OK(response);
  EXPECT_EQ(response->body, "hello");
}

TEST_F(HttpServerTest, AnAnswerToABodyOverTheLimitEndsWithoutAReset) {
  start(echo, {.bodyLimit = 1000});
  // The server answers after 1,000 bytes and stops reading the request; closing then with
  // the rest unread would reset the connection, which may throw the answer away before the
  // client has read it.
  auto connection = ClientConnection::open(address());
  ASSERT_OK(connection);
  ASSERT_OK(
      (*connection)->write(buildRequest("POST", "/", address(), {}, std::string(300000, 'x'))));
  const auto response = (*connection)->readResponse();
  ASSERT_OK(response);
  EXPECT_EQ(response->header("X-Body-Size"), std::optional<std::string_view>("1000"));
  EXPECT_EQ((*connection)->waitForEnd(), ClientConnection::End::kClosed);
}

}  // namespace
