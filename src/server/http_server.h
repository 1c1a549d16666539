#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "common/result.h"
#include "server/http_message.h"

// The loopback HTTP/1.1 server. Reading and writing run on one background I/O thread;
// every request's handler runs on a thread of its own, so a slow handler never holds up
// another request.
class HttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  struct Options {
    std::chrono::milliseconds headerTimeout{std::chrono::seconds(10)};  // per request header
    std::size_t bodyLimit = 65536;  // bytes of a body passed on; a longer body is cut there
    // Headers for the answers the server gives itself, to requests it could not read.
    HeaderList ownAnswerHeaders;
  };

  // Opens a TCP listener on 127.0.0.1 with a port chosen by the system.
  static Result<std::unique_ptr<HttpServer>> listenLoopback();

  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // The listener's address as text: "127.0.0.1:" and the port.
  std::string address() const;

  // Starts serving on a background thread. Call once.
  void serve(Handler handler, Options options);

  // Closes the listener and every open connection at once. Handlers in progress are not
  // waited for; what they answer is dropped. Safe to call more than once.
  void close();

  struct Core;

 private:
  explicit HttpServer(std::shared_ptr<Core> core);

  std::shared_ptr<Core> m_core;
  std::thread m_thread;
};
