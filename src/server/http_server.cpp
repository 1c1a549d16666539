// The only translation unit of the program that includes Boost.Beast: it compiles slowly.
#include "server/http_server.h"

#include <array>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <limits>
#include <optional>
#include <vector>

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

constexpr std::uint32_t kHeaderLimit = 64 * 1024;

class Session;

// True for the parser's errors that mean the client sent something that is not HTTP, as
// opposed to a connection that ended or timed out.
bool isMalformedRequest(const beast::error_code& ec) {
  return ec.category() == http::make_error_code(http::error::bad_target).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

}  // namespace

struct HttpServer::Core {
  net::io_context ioc{1};
  tcp::acceptor acceptor{ioc};
  std::shared_ptr<const Handler> handler;
  Options options;
  // Open connections, touched on the I/O thread only.
  std::vector<std::weak_ptr<Session>> sessions;
  std::weak_ptr<Core> self;
  std::string address;
  bool closed = false;

  void accept();
  void closeAll();
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, std::shared_ptr<const HttpServer::Handler> handler,
          HttpServer::Options options, std::weak_ptr<HttpServer::Core> core)
      : m_stream(std::move(socket)),
        m_handler(std::move(handler)),
        m_options(options),
        m_core(std::move(core)) {}

  void start() { readHeader(); }

  void close() {
    beast::error_code ignored;
    m_stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    m_stream.socket().close(ignored);
  }

 private:
  void readHeader() {
    m_parser.emplace();
    m_parser->header_limit(kHeaderLimit);
    // No limit here: readBody() stops reading at bodyLimit itself.
    m_parser->body_limit(std::numeric_limits<std::uint64_t>::max());
    m_body.clear();
    m_stream.expires_after(m_options.headerTimeout);
    http::async_read_header(
        m_stream, m_buffer, *m_parser,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHeader(ec); });
  }

  void onHeader(beast::error_code ec) {
    if (ec == http::error::header_limit) return fail(431, "Request Header Fields Too Large");
    if (isMalformedRequest(ec)) return fail(400, "Bad Request");
    if (ec) return close();
    m_stream.expires_never();
    readBody();
  }

  void readBody() {
    if (m_parser->is_done()) return runHandler(/*truncated=*/false);
    auto& body = m_parser->get().body();
    body.data = m_chunk.data();
    body.size = m_chunk.size();
    http::async_read(
        m_stream, m_buffer, *m_parser,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onBody(ec); });
  }

  void onBody(beast::error_code ec) {
    if (ec == http::error::need_buffer) ec = {};
    if (ec) return close();
    const std::size_t got = m_chunk.size() - m_parser->get().body().size;
    m_body.append(m_chunk.data(), got);
    if (m_body.size() > m_options.bodyLimit) {
      // Stop reading: the handler sees the first bodyLimit bytes, and the rest of the body
      // is never read, so the connection can't be used again.
      m_body.resize(m_options.bodyLimit);
      return runHandler(/*truncated=*/true);
    }
    readBody();
  }

  void runHandler(bool truncated) {
    const auto& message = m_parser->get();
    HttpRequest request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    for (const auto& field : message) {
      request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    request.body = std::move(m_body);
    m_keepAlive = message.keep_alive() && !truncated;
    m_head = request.method == "HEAD";

    auto core = m_core.lock();
    if (!core) return close();
    try {
      // The thread holds the Core so the io_context outlives its post, and lets go of
      // the session first: a session must never outlive the io_context it belongs to.
      std::thread([self = shared_from_this(), core, request = std::move(request)]() mutable {
        std::optional<HttpResponse> response;
        try {
          response = (*self->m_handler)(request);
        } catch (...) {
          response.reset();
        }
        {
          auto executor = self->m_stream.get_executor();
          net::post(executor, [self = std::move(self), response = std::move(response)]() mutable {
            if (response.has_value()) {
              self->write(std::move(*response));
            } else {
              self->fail(500, "Internal Server Error");
            }
          });
        }
        core.reset();
      }).detach();
    } catch (const std::system_error&) {
      fail(503, "Service Unavailable");
    }
  }

  void write(HttpResponse response) {
    auto message = std::make_shared<http::response<http::string_body>>();
    message->result(static_cast<unsigned>(response.status));
    message->version(11);
    for (auto& [name, value] : response.headers) message->insert(name, value);
    message->content_length(response.body.size());
    if (!m_head) message->body() = std::move(response.body);
    message->keep_alive(m_keepAlive);
    http::async_write(m_stream, *message,
                      [self = shared_from_this(), message](beast::error_code ec, std::size_t) {
                        if (ec || !self->m_keepAlive) return self->close();
                        self->readHeader();
                      });
  }

  // Answers a request that never reached the handler, then closes the connection.
  void fail(int status, const char* text) {
    m_keepAlive = false;
    HttpResponse response;
    response.status = status;
    response.headers = m_options.ownAnswerHeaders;
    response.setHeader("Content-Type", "text/plain; charset=utf-8");
    response.body = std::string(text) + "\n";
    write(std::move(response));
  }

  beast::tcp_stream m_stream;
  beast::flat_buffer m_buffer;
  std::optional<http::request_parser<http::buffer_body>> m_parser;
  std::array<char, 8192> m_chunk{};
  std::string m_body;
  bool m_keepAlive = false;
  bool m_head = false;
  std::shared_ptr<const HttpServer::Handler> m_handler;
  HttpServer::Options m_options;
  std::weak_ptr<HttpServer::Core> m_core;
};

}  // namespace

void HttpServer::Core::accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (closed || !acceptor.is_open()) return;
    if (!ec) {
      std::erase_if(sessions, [](const auto& weak) { return weak.expired(); });
      // Sessions hold the Core weakly: the io_context (inside the Core) owns the sessions
      // through their pending operations, and must not be kept alive by them.
      auto session = std::make_shared<Session>(std::move(socket), handler, options, self);
      sessions.push_back(session);
      session->start();
    }
    accept();
  });
}

void HttpServer::Core::closeAll() {
  closed = true;
  beast::error_code ignored;
  acceptor.close(ignored);
  for (const auto& weak : sessions) {
    if (auto session = weak.lock()) session->close();
  }
  sessions.clear();
}

Result<std::unique_ptr<HttpServer>> HttpServer::listenLoopback() {
  auto core = std::make_shared<Core>();
  core->self = core;
  beast::error_code ec;
  const tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), 0);
  core->acceptor.open(endpoint.protocol(), ec);
  if (!ec) core->acceptor.bind(endpoint, ec);
  if (!ec) core->acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    return makeError("Could not open the loopback listener: " + ec.message(), ec.value());
  }
  const auto local = core->acceptor.local_endpoint(ec);
  core->address = local.address().to_string() + ":" + std::to_string(local.port());
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(core)));
}

HttpServer::HttpServer(std::shared_ptr<Core> core) : m_core(std::move(core)) {}

HttpServer::~HttpServer() { close(); }

std::string HttpServer::address() const { return m_core->address; }

void HttpServer::serve(Handler handler, Options options) {
  m_core->handler = std::make_shared<const Handler>(std::move(handler));
  m_core->options = options;
  m_core->accept();
  m_thread = std::thread([core = m_core] { core->ioc.run(); });
}

void HttpServer::close() {
  if (m_thread.joinable()) {
    net::post(m_core->ioc, [core = m_core.get()] {
      core->closeAll();
      core->ioc.stop();
    });
    m_thread.join();
  } else {
    m_core->closeAll();
  }
}
