/*
 * Carries the fake service's connections over bare TCP: the transport wraps each accepted socket
 * in a connection whose handshake has nothing to do and succeeds, while reading, writing and
 * closing come from the shared stream template.
 */
#include <boost/asio.hpp>

#include "fake_service_transport.h"

namespace {

using tcp = boost::asio::ip::tcp;

class PlainConnection final : public StreamConnection<tcp::socket> {
 public:
  using StreamConnection::StreamConnection;
  bool handshake() override { return true; }
};

class PlainTransport final : public FakeTransport {
 public:
  bool tls() const override { return false; }
  std::string caFile() const override { return ""; }
  std::shared_ptr<FakeConnection> wrap(tcp::socket socket) override {
    return std::make_shared<PlainConnection>(std::move(socket));
  }
};

}  // namespace

std::unique_ptr<FakeTransport> newPlainTransport() { return std::make_unique<PlainTransport>(); }
