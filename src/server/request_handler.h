#pragma once

#include <memory>
#include <string>

#include "server/actions.h"
#include "server/http_message.h"
#include "server/page_liveness.h"

// The loopback server's request handler: the page, its icon, the probe and the action
// endpoint, all under a base path that is new on every run.
struct RequestHandler {
  using OpenUrl = ActionContext::OpenUrl;

  ActionContext actions;       // the controller, and how links outside the window open
  const std::string basePath;  // "/app/" + 64 lowercase hex digits + "/"
  const std::string host;      // the listener's address, "127.0.0.1:" and the port
  const std::string origin;    // "http://" + host
  const std::string nonce;     // 32 lowercase hex digits: the page's script nonce
  const std::string instance;  // 64 lowercase hex digits: this run's id
  // The page with this run's nonce, assembled once and shared by every answer.
  const std::shared_ptr<const std::string> page;
  const std::string pagePolicy;  // the page's Content-Security-Policy, with the nonce
  PageLiveness liveness;

  // The page URL: origin followed by basePath.
  std::string url() const { return origin + basePath; }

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
