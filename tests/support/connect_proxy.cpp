/*
 * Accepts loopback clients and gives each a thread that reads one request head, records its first
 * line and then, by mode, ends, waits for the stop or relays bytes to the target port. A tunnel
 * adds a thread, so that each direction has its own. `mu` guards the stop flag, the recorded lines
 * and the lists of sockets and threads while clients are accepted; the target port and mode are
 * set before the accept thread starts and only read afterwards. Stopping raises the flag, shuts
 * down the listed sockets, wakes the waiters, then joins the accept thread before the client
 * threads.
 */
#include "connect_proxy.h"

#include <boost/asio.hpp>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using boost::system::error_code;

constexpr std::string_view kEstablished = "HTTP/1.1 200 Connection established\r\n\r\n";

const net::ip::address_v4 kLoopback = net::ip::make_address_v4("127.0.0.1");

bool writeAll(tcp::socket& socket, std::string_view data) {
  error_code ec;
  net::write(socket, net::buffer(data), ec);
  return !ec;
}

// Copies bytes from `from` to `to` until either side ends, then ends both directions of both.
void pump(tcp::socket& from, tcp::socket& to) {
  char buffer[16384];
  for (;;) {
    error_code ec;
    const std::size_t got = from.read_some(net::buffer(buffer), ec);
    if (ec || !writeAll(to, std::string_view(buffer, got))) break;
  }
  error_code ignored;
  from.shutdown(tcp::socket::shutdown_both, ignored);
  to.shutdown(tcp::socket::shutdown_both, ignored);
}

}  // namespace

struct ConnectProxy::Impl {
  net::io_context ioc;
  tcp::acceptor acceptor{ioc};
  unsigned short targetPort = 0;
  Mode mode = Mode::kTunnel;
  std::thread acceptThread;

  mutable std::mutex mu;
  std::condition_variable stopped;
  bool stopping = false;
  std::vector<std::string> lines;
  std::vector<std::shared_ptr<tcp::socket>> open;  // shut down and closed under `mu` only
  std::vector<std::thread> threads;

  unsigned short port() const { return acceptor.local_endpoint().port(); }

  // A socket of its own for the tunnel's far end; none once the proxy stops.
  std::shared_ptr<tcp::socket> newSocket() {
    std::lock_guard lock(mu);
    // Checked under the same lock that lists the socket, so the destructor either finds it in
    // `open` or none is made.
    if (stopping) return nullptr;
    return open.emplace_back(std::make_shared<tcp::socket>(ioc));
  }

  // A closed socket stays in `open`, so the destructor may shut it down again; that only gives an
  // error it ignores.
  void close(tcp::socket& socket) {
    std::lock_guard lock(mu);
    error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }

  // The request head, with whatever followed it; none when the client went away first.
  static std::optional<std::string> readHead(tcp::socket& client) {
    std::string data;
    char buffer[4096];
    while (data.find("\r\n\r\n") == std::string::npos) {
      error_code ec;
      const std::size_t got = client.read_some(net::buffer(buffer), ec);
      // The size is checked before the append, so 65536 bytes held still admit one more read of up
      // to 4096.
      if (ec || data.size() > 65536) return std::nullopt;
      data.append(buffer, got);
    }
    return data;
  }

  void serve(tcp::socket& client) {
    const auto head = readHead(client);
    if (!head.has_value()) return;
    {
      std::lock_guard lock(mu);
      // Recorded before any answer goes out, so a client that has its 200 can already find its
      // line in requestLines().
      lines.push_back(head->substr(0, head->find("\r\n")));
    }
    switch (mode) {
      case Mode::kCloseAfterConnect:
        writeAll(client, kEstablished);
        return;
      case Mode::kStallAfterConnect: {
        writeAll(client, kEstablished);
        std::unique_lock lock(mu);
        stopped.wait(lock, [&] { return stopping; });
        return;
      }
      case Mode::kTunnel:
        break;
    }
    const auto target = newSocket();
    if (target == nullptr) return;
    error_code ec;
    target->connect({kLoopback, targetPort}, ec);
    // Tunnel bytes may arrive along with the head: if "hello" follows the blank line, `early` is
    // "hello" and must reach the target before pump() reads more.
    const std::string_view early = std::string_view(*head).substr(head->find("\r\n\r\n") + 4);
    if (!ec && writeAll(client, kEstablished) && writeAll(*target, early)) {
      std::thread back([&] { pump(*target, client); });
      // Whichever pump ends first shuts down both sockets, which ends the other's blocked read and
      // lets the join return.
      pump(client, *target);
      back.join();
    }
    close(*target);
  }

  void acceptLoop() {
    for (;;) {
      auto client = std::make_shared<tcp::socket>(ioc);
      error_code ec;
      acceptor.accept(*client, ec);
      std::lock_guard lock(mu);
      if (stopping) return;
      if (ec) continue;
      open.push_back(client);
      threads.emplace_back([this, client] {
        serve(*client);
        close(*client);
      });
    }
  }
};

ConnectProxy::ConnectProxy(unsigned short targetPort, Mode mode)
    : m_impl(std::make_unique<Impl>()) {
  m_impl->targetPort = targetPort;
  m_impl->mode = mode;
  // Port 0 lets the system choose a free port; port() reads the choice back from the bound
  // acceptor.
  const tcp::endpoint endpoint(kLoopback, 0);
  m_impl->acceptor.open(endpoint.protocol());
  m_impl->acceptor.bind(endpoint);
  m_impl->acceptor.listen();
  m_impl->acceptThread = std::thread([impl = m_impl.get()] { impl->acceptLoop(); });
}

ConnectProxy::~ConnectProxy() {
  {
    std::lock_guard lock(m_impl->mu);
    m_impl->stopping = true;
    for (const auto& socket : m_impl->open) {
      error_code ignored;
      socket->shutdown(tcp::socket::shutdown_both, ignored);
    }
  }
  m_impl->stopped.notify_all();
  // Wake the blocking accept with a connection of our own.
  tcp::socket waker(m_impl->ioc);
  error_code ignored;
  waker.connect({kLoopback, m_impl->port()}, ignored);
  // Joined first: once it has ended nothing appends to `threads`, so the list can be walked
  // without `mu`, which the client threads may still need.
  m_impl->acceptThread.join();
  for (auto& thread : m_impl->threads) thread.join();
}

std::string ConnectProxy::url() const {
  return "http://127.0.0.1:" + std::to_string(m_impl->port());
}

std::vector<std::string> ConnectProxy::requestLines() const {
  std::lock_guard lock(m_impl->mu);
  return m_impl->lines;
}
