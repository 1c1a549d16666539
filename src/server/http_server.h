#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/result.h"
#include "server/http_message.h"

// The loopback HTTP/1.1 server. Reading, writing and the handler run on background I/O
// threads (each connection always on the same one; the handler may be called on several
// at once); work the handler defers (anything that may block) runs on a small pool of
// workers with a bounded queue, so a slow action never holds up the page, the probe or
// another quick answer. Every limit is explicit: time to read a header, to read a body
// and to write an answer, the number of open connections, the workers and their queue.
class HttpServer {
 public:
  // Called on an I/O thread for every request: must answer at once or defer. Requests on
  // different connections may be handled at the same time.
  using Handler = std::function<HttpReply(const HttpRequest&)>;

  struct Options {
    // To read a request's header; also the longest a kept-alive connection stays idle.
    std::chrono::milliseconds headerTimeout{std::chrono::seconds(10)};
    std::chrono::milliseconds bodyTimeout{std::chrono::seconds(10)};   // the whole body
    std::chrono::milliseconds writeTimeout{std::chrono::seconds(10)};  // the whole answer
    std::size_t bodyLimit = 65536;  // bytes of a body passed on; a longer body is cut there
    // Open connections; at the limit the one idle longest is closed for a new one.
    std::size_t maxConnections = 32;
    std::size_t ioThreads = 2;    // threads that read, write and call the handler
    std::size_t workers = 3;      // threads for deferred work, started as needed
    std::size_t queueLimit = 16;  // deferred work waiting for a worker
    // Pause before accepting again after an accept failed (out of descriptors).
    std::chrono::milliseconds acceptBackoff{100};
    // Headers for the answers the server gives itself, to requests it could not read.
    HttpHeaders ownAnswerHeaders;
  };

  // Opens a TCP listener on 127.0.0.1 with a port chosen by the system.
  static Result<std::unique_ptr<HttpServer>> listenLoopback();

  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // The listener's address as text: "127.0.0.1:" and the port.
  std::string address() const;

  // Starts serving on background threads. Call once.
  void serve(Handler handler, Options options);

  // Closes the listener and every open connection at once and drops deferred work that
  // has not started. Work in progress is not waited for: it ends on its own, and what it
  // answers is dropped. Safe to call more than once.
  void close();

  // Connections open at this moment (accepted and not yet gone).
  std::size_t connectionCount() const;

  struct Core;

 private:
  explicit HttpServer(std::shared_ptr<Core> core);

  std::shared_ptr<Core> m_core;
  std::vector<std::thread> m_threads;
};
