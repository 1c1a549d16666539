#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "server/http_message.h"

// One answer as a test client received it.
struct ClientResponse {
  int status = 0;
  HeaderList headers;
  std::string body;
  std::optional<std::string_view> header(std::string_view name) const;
};

// Connects to `address` ("127.0.0.1:port"), writes `raw` as it stands and reads one answer.
// `headOnly` reads an answer to HEAD (no body). Fails when the connection ends first or
// nothing arrives within `timeout`.
Result<ClientResponse> exchangeRaw(const std::string& address, std::string_view raw,
                                   bool headOnly = false,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A well-formed HTTP/1.1 request; Host is set to `host` unless `host` is none.
std::string buildRequest(std::string_view method, std::string_view target,
                         const std::optional<std::string>& host, const HeaderList& headers = {},
                         std::string_view body = {});

// Connects and writes `raw`, then waits for the server to close the connection. Returns
// true when it did within `timeout` (anything the server wrote first is skipped). `onSent`
// runs once `raw` has been written.
bool serverClosesAfter(const std::string& address, std::string_view raw,
                       std::chrono::milliseconds timeout, const std::function<void()>& onSent = {});
