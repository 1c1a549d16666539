#pragma once

// How the fake service talks on one connection: plain TCP, or TLS where it is available.

#include <boost/asio/ip/tcp.hpp>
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
