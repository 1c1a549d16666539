// Raw bytes into the loopback server, over a real connection: the HTTP reader, the checks
// every request passes, the page, the probe and the action endpoint with a Controller
// behind it. In the input, {base}, {host} and {origin} stand for this run's secret base
// path, the listener's address and the page's origin, so inputs can get past the checks.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "controller/controller.h"
#include "platform/http_client.h"
#include "server/http_server.h"
#include "server/request_handler.h"

namespace {

struct Program {
  std::unique_ptr<Controller> ctrl;
  std::unique_ptr<HttpServer> server;
  std::shared_ptr<RequestHandler> app;
  unsigned short port = 0;
};

Program& program() {
  static Program* const instance = [] {
    auto* p = new Program;
    char folder[] = "/tmp/velkora-fuzz.XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    // Nothing listens on the discard port: every service call fails at once.
    p->ctrl =
        std::make_unique<Controller>(std::string(folder) + "/connection.dat", "http://127.0.0.1:9",
                                     newHttpClient({.timeout = std::chrono::seconds(2)}));
    auto server = HttpServer::listenLoopback();
    if (!server.has_value()) std::abort();
    p->server = std::move(*server);
    p->app = newRequestHandler(*p->ctrl, p->server->address(),
                               [](const std::string&) -> Status { return {}; });
    const std::string address = p->server->address();
    p->port = static_cast<unsigned short>(std::stoi(address.substr(address.rfind(':') + 1)));
    HttpServer::Options options{.headerTimeout = std::chrono::seconds(2),
                                .bodyTimeout = std::chrono::seconds(2),
                                .writeTimeout = std::chrono::seconds(2)};
    options.ownAnswerHeaders = securityHeaders();
    p->server->serve([app = p->app](const HttpRequest& r) { return app->serveHttp(r); }, options);
    return p;
  }();
  return *instance;
}

// Ends the run with what went wrong: a harness failure, or the server hanging.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "local_server_fuzzer: %s (errno %d: %s)\n", what, errno,
               std::strerror(errno));
  std::abort();
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Program& p = program();
  std::string bytes(reinterpret_cast<const char*>(data), size);
  replaceAll(bytes, "{base}", p.app->basePath);
  replaceAll(bytes, "{host}", p.app->host);
  replaceAll(bytes, "{origin}", p.app->origin);

  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail("no socket");
  // The server closes a finished connection within its 2 s limits; 20 s without a byte
  // or the end means it hangs.
  const timeval wait{.tv_sec = 20, .tv_usec = 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(p.port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) fail("no connection");
  // The server may close early (a refused request): whatever it did not take is dropped.
  for (std::size_t sent = 0; sent < bytes.size();) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;  // libFuzzer's timer
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  shutdown(fd, SHUT_WR);
  char answer[16384];
  for (;;) {
    const ssize_t n = recv(fd, answer, sizeof answer, 0);
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == ECONNRESET) break;
    if (n < 0) fail("the server neither answered nor closed within 20 s");
  }
  close(fd);
  return 0;
}
