#include <boost/asio.hpp>

#include "fake_service_transport.h"

namespace {

using tcp = boost::asio::ip::tcp;

class PlainConnection final : public FakeConnection {
 public:
  explicit PlainConnection(tcp::socket socket) : m_socket(std::move(socket)) {}
  bool handshake() override { return true; }
  bool readSome(std::string& out) override {
    char buffer[16384];
    boost::system::error_code ec;
    const std::size_t got = m_socket.read_some(boost::asio::buffer(buffer), ec);
    out.append(buffer, got);
    return !ec;
  }
  bool write(std::string_view data) override {
    boost::system::error_code ec;
    boost::asio::write(m_socket, boost::asio::buffer(data), ec);
    return !ec;
  }
  void close() override {
    boost::system::error_code ignored;
    m_socket.shutdown(tcp::socket::shutdown_both, ignored);
    m_socket.close(ignored);
  }
  void interrupt() override {
    boost::system::error_code ignored;
    m_socket.shutdown(tcp::socket::shutdown_both, ignored);
  }

 private:
  tcp::socket m_socket;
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
