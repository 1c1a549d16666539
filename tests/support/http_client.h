#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "server/http_message.h"

// One answer as a test client received it.
struct ClientResponse {
  int status = 0;
  HttpHeaders headers;
  std::string body;
  std::optional<std::string_view> header(std::string_view name) const;
};

// One client connection to a loopback server, driven step by step. Every step fails when
// it doesn't finish within the connection's `timeout` from the step's start.
class ClientConnection {
 public:
  // Connects to `address` ("127.0.0.1:port").
  static Result<std::unique_ptr<ClientConnection>> open(
      const std::string& address, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  ~ClientConnection();

  Status write(std::string_view raw);
  // Reads one answer; `headOnly` for an answer to HEAD (no body).
  Result<ClientResponse> readResponse(bool headOnly = false);
  // Reads until `text` has arrived; returns everything read so far, `text` included.
  Result<std::string> readUntil(std::string_view text);
  enum class End { kClosed, kReset, kTimedOut };
  // Reads until the server ends the connection (anything it writes first is skipped) and
  // tells how it ended: a clean close, a reset, or not in time.
  End waitForEnd();
  // True when the server ends the connection in time, cleanly or not.
  bool closedByServer() { return waitForEnd() != End::kTimedOut; }

  struct Impl;

 private:
  explicit ClientConnection(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

// Connects to `address` ("127.0.0.1:port"), writes `raw` as it stands and reads one answer,
// also when the server stopped reading before all of `raw` was written. `headOnly` reads
// an answer to HEAD (no body). Fails when the connection ends first or nothing arrives
// within `timeout`.
Result<ClientResponse> exchangeRaw(const std::string& address, std::string_view raw,
                                   bool headOnly = false,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A well-formed HTTP/1.1 request; Host is set to `host` unless `host` is none.
std::string buildRequest(std::string_view method, std::string_view target,
                         const std::optional<std::string>& host, const HttpHeaders& headers = {},
                         std::string_view body = {});

// Connects and writes `raw`, then waits for the server to close the connection. Returns
// true when it did within `timeout` (anything the server wrote first is skipped). `onSent`
// runs once `raw` has been written.
bool serverClosesAfter(const std::string& address, std::string_view raw,
                       std::chrono::milliseconds timeout, const std::function<void()>& onSent = {});
