#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <future>
#include <thread>

#include "fake_service.h"
#include "platform/http_client.h"
#include "test_util.h"

namespace {

using namespace std::chrono_literals;
using tcp = boost::asio::ip::tcp;

TEST(HttpClientTlsTest, UntrustedCertificateIsNoAnswer) {
  FakeService service;
  service.enqueue({.body = "secret"});
  const auto response = newHttpClient({})->send({.method = "GET", .url = service.origin() + "/"});
  EXPECT_FALSE(response.has_value());
}

TEST(HttpClientTlsTest, ExtraAuthorityIsTrustedOverTls) {
  FakeService service;
  // Over plain HTTP the test would pass without any certificate check.
  ASSERT_TRUE(service.origin().starts_with("https://"));
  service.enqueue({.body = "ok"});
  const auto response = newHttpClient({.extraCaFile = service.caFile()})
                            ->send({.method = "GET", .url = service.origin() + "/"});
  ASSERT_OK(response);
  EXPECT_EQ(response->body, "ok");
}

// A peer on loopback that takes one connection, reads what the client says first (its TLS
// hello) and then never answers, or closes the connection.
class HandshakeBreaker {
 public:
  enum class Then { kSayNothing, kClose };

  explicit HandshakeBreaker(Then then) {
    m_acceptor.open(tcp::v4());
    m_acceptor.bind({boost::asio::ip::make_address_v4("127.0.0.1"), 0});
    m_acceptor.listen();
    m_thread = std::thread([this, then] {
      boost::system::error_code ec;
      m_acceptor.accept(m_socket, ec);
      char hello[4096];
      if (!ec) m_socket.read_some(boost::asio::buffer(hello), ec);
      if (then == Then::kSayNothing) m_done.get_future().wait();
      m_socket.close(ec);
    });
  }
  ~HandshakeBreaker() {
    m_done.set_value();
    m_thread.join();
  }

  std::string origin() const {
    return "https://127.0.0.1:" + std::to_string(m_acceptor.local_endpoint().port());
  }

 private:
  boost::asio::io_context m_ioc;
  tcp::acceptor m_acceptor{m_ioc};
  tcp::socket m_socket{m_ioc};
  std::promise<void> m_done;
  std::thread m_thread;
};

TEST(HttpClientTlsTest, HandshakesCutShortAreNoAnswerAndTheClientGoesOn) {
  // Whatever the TLS library made for the handshake it abandons is freed (the leak checker
  // of the sanitizer build says so at exit), and the next request starts clean.
  FakeService service;
  const auto client = newHttpClient({.timeout = 1s, .extraCaFile = service.caFile()});
  for (const auto then : {HandshakeBreaker::Then::kSayNothing, HandshakeBreaker::Then::kClose}) {
    SCOPED_TRACE(then == HandshakeBreaker::Then::kClose ? "closed" : "silent");
    HandshakeBreaker peer(then);
    const auto response = client->send({.method = "GET", .url = peer.origin() + "/"});
    ASSERT_FALSE(response.has_value());
    if (then == HandshakeBreaker::Then::kSayNothing) {
      EXPECT_EQ(response.error().message, kTimeLimitText);
    }
    service.enqueue({.body = "ok"});
    const auto next = client->send({.method = "GET", .url = service.origin() + "/"});
    ASSERT_OK(next);
    EXPECT_EQ(next->body, "ok");
  }
}

}  // namespace
