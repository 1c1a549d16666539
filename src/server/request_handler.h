#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/result.h"
#include "server/http_message.h"

class Controller;

// The loopback server's request handler: the page, its icon, the probe and the action
// endpoint, all under a base path that is new on every run.
struct RequestHandler {
  using OpenUrl = std::function<Status(const std::string& url)>;

  Controller& ctrl;
  const std::string basePath;  // "/app/" + 64 lowercase hex digits + "/"
  const std::string host;      // the listener's address, "127.0.0.1:" and the port
  const std::string origin;    // "http://" + host
  const std::string nonce;     // 32 lowercase hex digits: the page's script nonce
  const std::string instance;  // 64 lowercase hex digits: this run's id
  // The page with this run's nonce, assembled once and shared by every answer.
  const std::shared_ptr<const std::string> page;
  const std::string pagePolicy;  // the page's Content-Security-Policy, with the nonce
  const OpenUrl openUrl;         // opens a link outside the app window; may be empty
  // Wall-clock nanoseconds since the Unix epoch; 0 when not set.
  std::atomic<std::int64_t> lastSeen{0};  // last action other than the closing notice
  std::atomic<std::int64_t> closing{0};   // last closing notice not followed by an action

  // The page URL: origin followed by basePath.
  std::string url() const { return origin + basePath; }

  // Records a sign of life from the page.
  void touch();

  // Answers one request on the server's I/O thread, or defers what may block (actions
  // that wait for the service or start a process) to a worker.
  HttpReply serveHttp(const HttpRequest& request);
};

// Builds the handler with fresh random secrets for this run. `address` is the listener's
// address as text; `openUrl` opens outside links.
std::unique_ptr<RequestHandler> newRequestHandler(Controller& ctrl, const std::string& address,
                                                  RequestHandler::OpenUrl openUrl);

// The headers every answer of the loopback server carries, errors included.
const HttpHeaders& securityHeaders();

// The answer for a failed request: plain text, the message and one line feed.
HttpResponse errorResponse(HttpResponse response, int status, std::string_view message);
