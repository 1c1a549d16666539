#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/http_headers.h"

// The first value of header `name` in `headers` (letter case ignored); none when absent.
std::optional<std::string_view> findHeader(const HttpHeaders& headers, std::string_view name);

// One request as the loopback server read it. Free of any HTTP library, so the handlers
// can be built and tested on their own.
struct HttpRequest {
  std::string method;   // exactly as sent, letter case included
  std::string target;   // the request target as sent: a path with query, or an absolute URL
  HttpHeaders headers;  // in the order sent
  std::string body;     // at most the server's body limit; longer bodies are cut there

  // The first value of header `name` (letter case ignored); none when absent.
  std::optional<std::string_view> header(std::string_view name) const;
  // The value of header `name` when it is sent exactly once; none when absent or repeated,
  // for headers whose every copy would have to be judged.
  std::optional<std::string_view> soleHeader(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  HttpHeaders headers;
  std::string body;
  // A body made once and sent many times (the page): when set, sent instead of `body`.
  std::shared_ptr<const std::string> sharedBody;

  // Sets header `name` to `value`, replacing every earlier value.
  void setHeader(std::string_view name, std::string_view value);
  std::optional<std::string_view> header(std::string_view name) const;
};

// Work a handler leaves to the server's workers because it may block: `run` makes the
// answer there. `busy` is answered at once instead when every worker is taken and the
// queue is full.
struct DeferredResponse {
  std::function<HttpResponse()> run;
  HttpResponse busy;
};

// What a handler gives back: an answer now, or work to run on a worker.
using HttpReply = std::variant<HttpResponse, DeferredResponse>;
