// The only translation unit of the program that includes Boost.Beast: it compiles slowly.
#include "server/http_server.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <future>
#include <limits>
#include <optional>
#include <vector>

#include "common/clock.h"
#include "common/mutex.h"
#include "common/work_queue.h"
#include "platform/handles.h"
#include "platform/peer_owner.h"

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

constexpr std::uint32_t kHeaderLimit = 64 * 1024;
// After an answer that ends the connection, what the client still sends is read and
// dropped for this long, or up to this much, before the socket is closed: closing with
// unread input would reset the connection and could cost the client the answer.
constexpr auto kLingerTime = std::chrono::seconds(2);
constexpr std::size_t kLingerBytes = 1024 * 1024;

class Session;

// True for the parser's errors that mean the client sent something that is not HTTP, as
// opposed to a connection that ended or timed out.
bool isMalformedRequest(const beast::error_code& ec) {
  return ec.category() == http::make_error_code(http::error::bad_target).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

bool isOutOfDescriptors(const beast::error_code& ec) {
  return ec == net::error::no_descriptors || ec == net::error::no_buffer_space ||
         ec == boost::system::errc::too_many_files_open_in_system;
}

// Answers that never carry a body, nor a Content-Length.
bool hasNoContent(int status) { return status < 200 || status == 204 || status == 304; }

}  // namespace

struct HttpServer::Core {
  // One event loop per I/O thread, each run by its thread alone, so a connection's work
  // never hops between threads. The first loop also accepts and keeps the list of
  // connections; new connections go to the loops in turn. The first loop goes before the
  // others: its pending accept holds a socket that belongs to one of them.
  std::vector<std::unique_ptr<net::io_context>> moreLoops;
  net::io_context ioc{1};
  std::vector<net::io_context*> loops;  // ioc, then moreLoops
  std::vector<net::executor_work_guard<net::io_context::executor_type>> keepRunning;
  std::size_t nextLoop = 0;
  tcp::acceptor acceptor{ioc};
  net::steady_timer backoff{ioc};
  std::shared_ptr<const Handler> handler;
  Options options;
  std::unique_ptr<WorkQueue> workers;
  // Open connections, touched on the first loop only (or once no I/O thread runs).
  std::vector<std::weak_ptr<Session>> sessions;
  // Sessions alive, for anyone to read.
  std::shared_ptr<std::atomic<std::size_t>> live = std::make_shared<std::atomic<std::size_t>>(0);
  std::weak_ptr<Core> self;
  std::string address;
  bool closed = false;
  // Refuses other users' programs (used on the first loop only).
  PeerOwnerCheck peerOwner;

  void accept();
  void onAccept(const beast::error_code& ec, tcp::socket socket);
  std::size_t openSessions();
  // Closes the connection idle longest, then runs `then` (on that connection's loop).
  bool closeIdlest(std::function<void()> then = {});
  void stopAccepting();
  void closeSessions();
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, const HttpServer::Core& core)
      : m_socket(std::move(socket)),
        m_handler(core.handler),
        m_options(core.options),
        m_core(core.self),
        m_live(core.live) {
    ++*m_live;
    // New, it is not the idlest: it is closed for another only once it has been idle.
    m_lastActive = std::chrono::steady_clock::now().time_since_epoch().count();
  }
  ~Session() { --*m_live; }

  void start() {
    // Reads wait for the socket and then take what it holds at once (see ReadSide).
    beast::error_code ignored;
    m_socket.non_blocking(true, ignored);
    readHeader();
  }
  auto executor() { return m_socket.get_executor(); }

  // Ends the connection at once. On the connection's loop only.
  void close() {
    m_closed = true;
    m_timer.cancel();
    beast::error_code ignored;
    // Cancelled first: Wine's closesocket leaves a pending send waiting for ever.
    m_socket.cancel(ignored);
    m_socket.shutdown(tcp::socket::shutdown_both, ignored);
    MutexLock lock(m_descriptor);
    m_socket.close(ignored);
  }

  // Ends the connection from another loop if it is idle at this moment: it counts as closed
  // at once, nothing more is read from it, and it is closed on its own loop, which then runs
  // `then`. The check and the mark are one step under m_descriptor, against the reads.
  bool closeIfIdle(std::function<void()> then) {
    {
      MutexLock lock(m_descriptor);
      if (!idleLocked()) return false;
      m_closed = true;
    }
    net::post(m_socket.get_executor(), [self = shared_from_this(), then = std::move(then)] {
      self->close();
      if (then) then();
    });
    return true;
  }

  // These may be read from any thread.
  bool closed() const { return m_closed; }
  // Waiting for a request (or part of one) rather than answering one, with nothing the client
  // sent left unread or unparsed: a request already in the socket's buffer, or read from it
  // and not yet parsed, is not idle, however long this connection's loop takes to get to it.
  bool idle() const {
    MutexLock lock(m_descriptor);
    return idleLocked();
  }
  SteadyTime lastActive() const { return SteadyTime(SteadyTime::duration(m_lastActive.load())); }

 private:
  // The socket as the parser reads it. A read waits until the socket is readable, then takes
  // its bytes under m_descriptor and marks them unparsed until the parser asks for more, so
  // that idle() on another loop sees them either in the socket or as unparsed: never as a
  // request that has left the socket and is waiting for this loop to parse it.
  class ReadSide {
   public:
    explicit ReadSide(Session& session) : m_session(session) {}
    using executor_type = tcp::socket::executor_type;
    executor_type get_executor() { return m_session.m_socket.get_executor(); }

    template <class Buffers, class Handler>
    void async_read_some(const Buffers& buffers, Handler&& handler) {
      {
        MutexLock lock(m_session.m_descriptor);
        m_session.m_unparsed = false;
      }
      m_session.m_socket.async_wait(
          tcp::socket::wait_read,
          [this, buffers, handler = std::forward<Handler>(handler)](beast::error_code ec) mutable {
            std::size_t taken = 0;
            if (!ec) {
              MutexLock lock(m_session.m_descriptor);
              if (m_session.m_closed) {
                ec = net::error::operation_aborted;
              } else {
                taken = m_session.m_socket.read_some(buffers, ec);
                if (taken > 0) m_session.m_unparsed = true;
              }
            }
            if (ec == net::error::would_block || ec == net::error::try_again) {
              return async_read_some(buffers, std::move(handler));
            }
            handler(ec, taken);
          });
    }

   private:
    Session& m_session;
  };

  bool idleLocked() const REQUIRES(m_descriptor) {
    if (m_answering || m_closed || m_unparsed) return false;
    beast::error_code ec;
    return m_socket.available(ec) == 0 && !ec;
  }

  void readHeader() {
    m_answering = false;
    m_lastActive = std::chrono::steady_clock::now().time_since_epoch().count();
    m_parser.emplace();
    m_parser->header_limit(kHeaderLimit);
    // No limit here: readBody() stops reading at bodyLimit itself.
    m_parser->body_limit(std::numeric_limits<std::uint64_t>::max());
    m_body.clear();
    setDeadline(m_options.headerTimeout);
    http::async_read_header(
        m_reader, m_buffer, *m_parser,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHeader(ec); });
  }

  void onHeader(beast::error_code ec) {
    if (ec == http::error::header_limit) return fail(431, "Request Header Fields Too Large");
    if (isMalformedRequest(ec)) return fail(400, "Bad Request");
    if (ec) return close();
    const auto& message = m_parser->get();
    // Two Host headers leave it open which host is meant.
    if (message.count(http::field::host) > 1) return fail(400, "Bad Request");
    setDeadline(m_options.bodyTimeout);
    if (!m_parser->is_done() && beast::iequals(message[http::field::expect], "100-continue")) {
      return writeContinue();
    }
    readBody();
  }

  // Tells a client that waits for leave to send its body to go on.
  void writeContinue() {
    auto message = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
    setDeadline(m_options.writeTimeout);
    http::async_write(m_socket, *message,
                      [self = shared_from_this(), message](beast::error_code ec, std::size_t) {
                        if (ec) return self->close();
                        self->setDeadline(self->m_options.bodyTimeout);
                        self->readBody();
                      });
  }

  void readBody() {
    if (m_parser->is_done()) return runHandler(/*truncated=*/false);
    auto& body = m_parser->get().body();
    body.data = m_chunk.data();
    body.size = m_chunk.size();
    http::async_read(
        m_reader, m_buffer, *m_parser,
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
    clearDeadline();
    m_answering = true;
    const auto& message = m_parser->get();
    HttpRequest request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    for (const auto& field : message) {
      request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    request.body = std::move(m_body);
    m_keepAlive = message.keep_alive() && !truncated;
    m_version = message.version();
    m_head = request.method == "HEAD";

    HttpReply reply;
    try {
      reply = (*m_handler)(request);
    } catch (...) {
      return fail(500, "Internal Server Error");
    }
    if (auto* response = std::get_if<HttpResponse>(&reply)) return write(std::move(*response));
    defer(std::move(std::get<DeferredResponse>(reply)));
  }

  void defer(DeferredResponse deferred) {
    auto core = m_core.lock();
    if (!core) return close();
    HttpResponse busy = std::move(deferred.busy);
    // The answer goes out in the job's handover, once the job has let go of what it ran:
    // from then on close() joins the worker rather than leaving it to end during the
    // program's exit, after the TLS library's clean-up. The handover holds the Core so the
    // io_context outlives its post, and lets go of the session first: a session must never
    // outlive the io_context it belongs to.
    const bool queued = core->workers->tryPushWithHandover(
        [self = shared_from_this(), core, executor = m_socket.get_executor(),
         run = std::move(deferred.run)]() mutable -> WorkQueue::Handover {
          std::optional<HttpResponse> response;
          try {
            response = run();
          } catch (...) {
            response.reset();
          }
          run = nullptr;
          return [self = std::move(self), core = std::move(core), executor,
                  response = std::move(response)]() mutable {
            net::post(executor, [self = std::move(self), response = std::move(response)]() mutable {
              if (response.has_value()) return self->write(std::move(*response));
              self->fail(500, "Internal Server Error");
            });
            core.reset();
          };
        });
    if (!queued) write(std::move(busy));
  }

  void write(HttpResponse response) {
    if (m_closed) return;
    // The message points into the body it sends, which is kept beside it (or shared, and
    // then never copied) until the write ends.
    struct Outgoing {
      http::response<http::span_body<const char>> message;
      std::string body;
      std::shared_ptr<const std::string> sharedBody;
    };
    auto out = std::make_shared<Outgoing>();
    auto& message = out->message;
    message.result(static_cast<unsigned>(response.status));
    message.version(m_version);
    for (auto& [name, value] : response.headers) message.insert(name, value);
    if (!hasNoContent(response.status)) {
      out->body = std::move(response.body);
      out->sharedBody = std::move(response.sharedBody);
      const std::string& body = out->sharedBody ? *out->sharedBody : out->body;
      message.content_length(body.size());
      if (!m_head) message.body() = {body.data(), body.size()};
    }
    // Also says "keep-alive" to an HTTP/1.0 client that asked for it.
    message.keep_alive(m_keepAlive);
    setDeadline(m_options.writeTimeout);
    http::async_write(m_socket, message,
                      [self = shared_from_this(), out](beast::error_code ec, std::size_t) {
                        if (ec) return self->close();
                        if (!self->m_keepAlive) return self->lingerClose();
                        self->readHeader();
                      });
  }

  // Answers a request that never reached the handler, then closes the connection.
  void fail(int status, const char* text) {
    m_keepAlive = false;
    m_answering = true;
    HttpResponse response;
    response.status = status;
    response.headers = m_options.ownAnswerHeaders;
    response.setHeader("Content-Type", "text/plain; charset=utf-8");
    response.body = std::string(text) + "\n";
    write(std::move(response));
  }

  // Every step (reading a header, a body, writing an answer, lingering) has a deadline;
  // when it passes, close() cancels what is pending and closes the socket. One timer
  // serves them all, and moving a deadline later leaves it alone: woken early, it sleeps
  // again until the deadline then in force. So a request on a kept-alive connection
  // usually costs no timer system call at all.
  void setDeadline(std::chrono::steady_clock::duration within) {
    m_deadline = std::chrono::steady_clock::now() + within;
    if (!m_timerArmed || m_deadline < m_timerAt) armTimer();
  }

  // No deadline while the handler or a worker makes the answer.
  void clearDeadline() { m_deadline = SteadyTime::max(); }

  void armTimer() {
    m_timerArmed = true;
    m_timerAt = m_deadline;
    m_timer.expires_at(m_timerAt);  // a wait still pending ends as aborted
    m_timer.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec == net::error::operation_aborted) return;
      self->onTimer();
    });
  }

  void onTimer() {
    m_timerArmed = false;
    if (m_closed || m_deadline == SteadyTime::max()) return;
    if (std::chrono::steady_clock::now() >= m_deadline) return close();
    armTimer();
  }

  // Ends sending, then reads and drops what the client still sends (briefly) so that the
  // close doesn't reset a connection whose answer the client hasn't read yet.
  void lingerClose() {
    beast::error_code ignored;
    m_socket.shutdown(tcp::socket::shutdown_send, ignored);
    setDeadline(kLingerTime);
    m_answering = false;  // nothing more to answer: the connection may be closed for another
    m_lingered = 0;
    drain();
  }

  void drain() {
    m_socket.async_read_some(net::buffer(m_chunk),
                             [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                               self->m_lingered += n;
                               if (ec || self->m_lingered > kLingerBytes) return self->close();
                               self->drain();
                             });
  }

  tcp::socket m_socket;
  // Held while idle() asks the socket from another loop, while a read takes bytes from it and
  // while close() closes it, so that the descriptor asked is this connection's and a read and
  // an eviction never cross.
  mutable Mutex m_descriptor;
  ReadSide m_reader{*this};
  net::steady_timer m_timer{m_socket.get_executor()};
  SteadyTime m_deadline = SteadyTime::max();
  SteadyTime m_timerAt;
  bool m_timerArmed = false;
  beast::flat_buffer m_buffer;
  std::optional<http::request_parser<http::buffer_body>> m_parser;
  std::array<char, 8192> m_chunk{};
  std::string m_body;
  bool m_keepAlive = false;
  bool m_head = false;
  unsigned m_version = 11;
  std::atomic<bool> m_answering = false;
  std::atomic<bool> m_closed = false;
  // Bytes read from the socket that the parser has not yet asked to go past.
  bool m_unparsed GUARDED_BY(m_descriptor) = false;
  std::size_t m_lingered = 0;
  std::atomic<SteadyTime::rep> m_lastActive = 0;
  std::shared_ptr<const HttpServer::Handler> m_handler;
  const HttpServer::Options m_options;
  std::weak_ptr<HttpServer::Core> m_core;
  std::shared_ptr<std::atomic<std::size_t>> m_live;
};

}  // namespace

void HttpServer::Core::accept() {
  // The new connection's socket belongs to the next loop; this handler runs on the first.
  net::io_context& loop = *loops[nextLoop++ % loops.size()];
  acceptor.async_accept(loop.get_executor(), [this](beast::error_code ec, tcp::socket socket) {
    onAccept(ec, std::move(socket));
  });
}

void HttpServer::Core::onAccept(const beast::error_code& ec, tcp::socket socket) {
  if (closed || !acceptor.is_open()) return;
  if (ec) {
    // Out of descriptors, the pending connection stays queued and accepting again at once
    // would fail at once, forever. Free one by closing the idlest connection if there is
    // one, accepting again once it is closed; otherwise pause before trying again.
    if (isOutOfDescriptors(ec) && closeIdlest([this] { net::post(ioc, [this] { accept(); }); })) {
      return;
    }
    backoff.expires_after(options.acceptBackoff);
    backoff.async_wait([this](beast::error_code waitError) {
      if (!waitError && !closed) accept();
    });
    return;
  }
  makeNonInheritable(static_cast<std::intptr_t>(socket.native_handle()));
  if (!peerOwner.isOwnUser(static_cast<std::intptr_t>(socket.native_handle()))) {
    // Another user's program: nothing of it is read, and it takes no connection's place.
    beast::error_code ignored;
    socket.close(ignored);
    return accept();
  }
  if (openSessions() >= options.maxConnections && !closeIdlest()) {
    // Every connection is busy answering: this one can't be served now.
    beast::error_code ignored;
    socket.close(ignored);
    return accept();
  }
  // Sessions hold the Core weakly: the io_context (inside the Core) owns the sessions
  // through their pending operations, and must not be kept alive by them.
  auto session = std::make_shared<Session>(std::move(socket), *this);
  sessions.push_back(session);
  net::post(session->executor(), [session] { session->start(); });
  accept();
}

std::size_t HttpServer::Core::openSessions() {
  std::erase_if(sessions, [](const auto& weak) {
    const auto session = weak.lock();
    return !session || session->closed();
  });
  return sessions.size();
}

bool HttpServer::Core::closeIdlest(std::function<void()> then) {
  // Oldest first; one that has just been sent a request is passed over for the next.
  std::vector<std::shared_ptr<Session>> idle;
  for (const auto& weak : sessions) {
    if (auto session = weak.lock(); session && session->idle()) idle.push_back(std::move(session));
  }
  std::ranges::sort(idle, {}, &Session::lastActive);
  return std::ranges::any_of(idle, [&](const auto& session) { return session->closeIfIdle(then); });
}

void HttpServer::Core::stopAccepting() {
  closed = true;
  beast::error_code ignored;
  acceptor.close(ignored);
  backoff.cancel();
}

void HttpServer::Core::closeSessions() {
  for (const auto& weak : sessions) {
    if (auto session = weak.lock()) session->close();
  }
  sessions.clear();
}

Result<std::unique_ptr<HttpServer>> HttpServer::listenLoopback() {
  std::shared_ptr<Core> core;
  try {
    core = std::make_shared<Core>();  // the io_context needs descriptors of its own
  } catch (const std::exception& e) {
    return makeError(std::string("Could not open the loopback listener: ") + e.what());
  }
  core->self = core;
  beast::error_code ec;
  const tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), 0);
  core->acceptor.open(endpoint.protocol(), ec);
  if (!ec) makeNonInheritable(static_cast<std::intptr_t>(core->acceptor.native_handle()));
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

std::size_t HttpServer::connectionCount() const { return m_core->live->load(); }

void HttpServer::serve(Handler handler, Options options) {
  m_core->handler = std::make_shared<const Handler>(std::move(handler));
  m_core->options = std::move(options);
  m_core->workers =
      std::make_unique<WorkQueue>(m_core->options.workers, m_core->options.queueLimit);
  Core& core = *m_core;
  core.loops.push_back(&core.ioc);
  for (std::size_t i = 1; i < core.options.ioThreads; ++i) {
    core.loops.push_back(core.moreLoops.emplace_back(std::make_unique<net::io_context>(1)).get());
  }
  core.accept();  // no loop runs yet
  for (net::io_context* loop : core.loops) {
    // A loop with no connection yet has no work, and would end at once without a guard.
    core.keepRunning.push_back(net::make_work_guard(*loop));
    m_threads.emplace_back([keep = m_core, loop] { loop->run(); });
  }
}

void HttpServer::close() {
  // The listener is closed on its own loop first, and that loop goes on until what it had
  // taken in before is handled: Windows accepts a connection into a socket made beforehand,
  // and one accepted but not yet handled when the loops stop would stay open, unanswered,
  // until they are destroyed.
  if (!m_threads.empty() && m_threads.front().joinable()) {
    std::promise<void> listenerClosed;
    net::post(m_core->ioc, [this, &listenerClosed] {
      m_core->stopAccepting();
      net::post(m_core->ioc, [&listenerClosed] { listenerClosed.set_value(); });
    });
    listenerClosed.get_future().wait();
  }
  // Once the I/O threads have ended, nothing else touches the listener or the
  // connections, and they are closed from here.
  for (net::io_context* loop : m_core->loops) loop->stop();
  for (auto& thread : m_threads) {
    if (thread.joinable()) thread.join();
  }
  m_core->stopAccepting();
  m_core->closeSessions();
  // Actions still running are not waited for: they own what they use, every save is
  // crash-safe, and the program ends right after.
  if (m_core->workers) m_core->workers->stop(std::chrono::milliseconds(0));
}
