/*
 * Serves a request handler from a loopback server and sends it real HTTP requests, each over its
 * own connection. Both constructors end in serve(), which listens first because the handler is
 * built with the address the server got. A failed exchange is recorded as a test failure and gives
 * an empty answer with status 0.
 */
#include "test_app.h"

#include <gtest/gtest.h>

TestApp::TestApp(RequestHandler::OpenUrl openUrl, HttpServer::Options options)
    : m_ownCtrl(std::make_unique<Controller>("connection.dat", "https://velkora.com",
                                             newHttpClient({}))) {
  serve(*m_ownCtrl, std::move(openUrl), options);
}

TestApp::TestApp(Controller& ctrl) { serve(ctrl, {}, {}); }

void TestApp::serve(Controller& ctrl, RequestHandler::OpenUrl openUrl,
                    HttpServer::Options options) {
  auto server = HttpServer::listenLoopback();
  if (!server.has_value()) {
    ADD_FAILURE() << server.error().message;
    return;
  }
  m_server = std::move(*server);
  m_address = m_server->address();
  m_app = newRequestHandler(ctrl, m_address, std::move(openUrl));
  options.ownAnswerHeaders = securityHeaders();
  // The callback holds its own shared pointer, so the handler lives as long as the server can call
  // it.
  m_server->serve([app = m_app](const HttpRequest& request) { return app->serveHttp(request); },
                  options);
}

TestApp::~TestApp() {
  // The server is null when listening failed.
  if (m_server) m_server->close();
}

ClientResponse TestApp::send(std::string_view method, std::string_view target,
                             const HttpHeaders& headers, std::string_view body) {
  auto response = exchangeRaw(m_address, buildRequest(method, target, m_address, headers, body),
                              method == "HEAD");
  if (!response.has_value()) {
    ADD_FAILURE() << response.error().message;
    return {};
  }
  return *response;
}

ClientResponse TestApp::postAction(std::string_view body) {
  return send("POST", m_app->basePath + "api",
              {{"Origin", m_app->origin}, {"Content-Type", "application/json"}}, body);
}
