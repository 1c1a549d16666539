#pragma once

// How the fake service talks on one connection: plain TCP, or TLS where it is available.

#include <boost/asio.hpp>
#include <memory>
#include <string>
#include <string_view>

class FakeConnection {
 public:
  virtual ~FakeConnection() = default;
  virtual bool handshake() = 0;
  // Appends what arrives next to `out`; false at the end of the stream or on an error.
  virtual bool readSome(std::string& out) = 0;
  virtual bool write(std::string_view data) = 0;
  virtual void close() = 0;
  // Called from another thread: makes blocked reads and writes return.
  virtual void interrupt() = 0;
};

// A connection over any Asio stream (a socket, or TLS over one).
template <class Stream>
class StreamConnection : public FakeConnection {
 public:
  template <class... Args>
  explicit StreamConnection(Args&&... args) : m_stream(std::forward<Args>(args)...) {}
  bool readSome(std::string& out) override {
    char buffer[16384];
    boost::system::error_code ec;
    const std::size_t got = m_stream.read_some(boost::asio::buffer(buffer), ec);
    out.append(buffer, got);
    return !ec;
  }
  bool write(std::string_view data) override {
    boost::system::error_code ec;
    boost::asio::write(m_stream, boost::asio::buffer(data), ec);
    return !ec;
  }
  void close() override {
    interrupt();
    boost::system::error_code ignored;
    m_stream.lowest_layer().close(ignored);
  }
  void interrupt() override {
    boost::system::error_code ignored;
    m_stream.lowest_layer().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
  }

 protected:
  Stream m_stream;
};

class FakeTransport {
 public:
  virtual ~FakeTransport() = default;
  virtual bool tls() const = 0;
  virtual std::string caFile() const = 0;
  virtual std::shared_ptr<FakeConnection> wrap(boost::asio::ip::tcp::socket socket) = 0;
};

std::unique_ptr<FakeTransport> newPlainTransport();

// TLS with a fresh certificate where the test build has TLS, plain TCP elsewhere.
std::unique_ptr<FakeTransport> newFakeTransport();
