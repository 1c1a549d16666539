#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/http_headers.h"
#include "common/result.h"

// Whether a request may be sent again by the client itself.
enum class Resend {
  kNever,
  // Once, on a fresh connection, when the kept connection it went on shows no sign of life
  // (a network that lost it without a word): for reads, and for commands the service applies
  // once by their id.
  kWhenSilent,
};

struct HttpClientRequest {
  std::string method;  // "GET", "POST", "PATCH"...
  std::string url;     // absolute http or https URL
  HttpHeaders headers;
  std::optional<std::string> body;  // none: the request has no body at all
  Resend resend = Resend::kNever;
};

struct HttpClientResponse {
  int status = 0;
  std::string body;                // at most the client's body limit
  bool truncated = false;          // the body went on past the limit; the rest was not read
  std::optional<Error> bodyError;  // reading the body failed after the headers arrived
};

struct HttpClientOptions {
  // The whole request, from connecting to the last byte of the body. A request sent again
  // (Resend) has the whole limit again.
  std::chrono::milliseconds timeout{std::chrono::seconds(20)};
  std::size_t bodyLimit = 8 * 1024 * 1024;
  // A PEM file of certificate authorities to trust besides the system's (test and demo
  // builds only); empty for the system store alone.
  std::string extraCaFile;
};

// Sends HTTP requests over the platform's own stack (WinHTTP on Windows, libcurl elsewhere),
// with the system's proxy settings and trust store, asking for HTTP/2 where the server offers
// it and HTTP/1.1 otherwise. Redirects are never followed. A client keeps its connection
// between calls; calls never overlap (each waits for the one before).
class HttpClient {
 public:
  virtual ~HttpClient() = default;

  // Sends `request`. Fails when no answer arrives: no connection, a TLS failure, the time
  // limit, or an answer asking for a redirect (the error text is then "redirects refused").
  // Fails before anything is sent when a header does not pass checkRequestHeaders.
  virtual Result<HttpClientResponse> send(const HttpClientRequest& request) = 0;

  // Sends `requests` and returns their results in the same order, each as send() would.
  // Where the connection carries several requests at once (HTTP/2) they travel together;
  // otherwise one after the other, on the same connection.
  virtual std::vector<Result<HttpClientResponse>> sendAll(
      std::span<const HttpClientRequest> requests) {
    std::vector<Result<HttpClientResponse>> results;
    for (const HttpClientRequest& request : requests) results.push_back(send(request));
    return results;
  }

  // True when the last answer came over a connection that carries requests at once: sendAll
  // then costs one round trip, not one per request.
  virtual bool multiplexes() const { return false; }

  // Forgets every kept connection, so that the next request makes a fresh one: for a network
  // that changed under the program (a wake from sleep, new addresses), where a kept connection
  // is likely dead. Never blocks, on any thread; a request on its way keeps its connection.
  virtual void dropConnections() {}
};

std::unique_ptr<HttpClient> newHttpClient(const HttpClientOptions& options);

// Refuses headers that could break a request apart: an empty name, a name that is not a
// token, or a value with a control character other than tab (CR, LF, NUL...). The error
// text never quotes a name or a value.
Status checkRequestHeaders(const HttpHeaders& headers);

// How long a kept connection may go without a sign of life before the requests on it are sent
// again on a fresh one, from how long the last answers took to their first byte: three times
// the slowest of the last 16, at least a second (a slow service still answers within it, a
// lost connection never does) and at most the request's time limit. For the clients.
class SilenceLimit {
 public:
  void note(std::chrono::milliseconds firstByte) {
    m_firstBytes[m_next] = firstByte;
    m_next = (m_next + 1) % m_firstBytes.size();
  }
  std::chrono::milliseconds limit(std::chrono::milliseconds timeout) const;

 private:
  // None yet: 0. One slow answer long ago does not hide a lost connection for good.
  std::array<std::chrono::milliseconds, 16> m_firstBytes{};
  std::size_t m_next = 0;
};

// The error text of a request that ran out of time, on every platform.
inline constexpr std::string_view kTimeLimitText = "The request took too long.";

// The error of a request whose proxy answered the tunnel request itself with `status`.
Error proxyRefusal(int status);

// The statuses of an answer that asks to be sent elsewhere (when it names a Location).
constexpr bool isRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}
