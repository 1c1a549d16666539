#pragma once

#include <memory>
#include <string>

#include "common/json.h"
#include "controller/controller.h"
#include "http_client.h"
#include "server/http_server.h"
#include "server/request_handler.h"

// The loopback server with a fresh RequestHandler, serving for the life of the object.
class TestApp {
 public:
  explicit TestApp(RequestHandler::OpenUrl openUrl = {}, HttpServer::Options options = {});
  // Serves actions with `ctrl`, which must outlive the object.
  explicit TestApp(Controller& ctrl);
  ~TestApp();

  RequestHandler& app() { return *m_app; }
  const std::string& address() const { return m_address; }

  // A request with the right Host header and any `headers` added.
  ClientResponse send(std::string_view method, std::string_view target,
                      const HttpHeaders& headers = {}, std::string_view body = {});

  // A POST of `body` to the action endpoint, with every header the page sends.
  ClientResponse postAction(std::string_view body);

 private:
  void serve(Controller& ctrl, RequestHandler::OpenUrl openUrl, HttpServer::Options options);

  std::unique_ptr<Controller> m_ownCtrl;
  std::unique_ptr<HttpServer> m_server;
  std::shared_ptr<RequestHandler> m_app;
  std::string m_address;
};
