#include "fake_service.h"

#include <boost/asio.hpp>
#include <map>

#include "fake_service_transport.h"

namespace net = boost::asio;
using tcp = net::ip::tcp;

std::optional<std::string_view> RecordedRequest::header(std::string_view name) const {
  return findHeader(headers, name);
}

struct FakeService::Impl {
  net::io_context ioc;
  tcp::acceptor acceptor{ioc};
  std::unique_ptr<FakeTransport> transport;
  std::thread acceptThread;

  mutable std::mutex mu;
  std::condition_variable stopped;
  bool stopping = false;
  std::deque<FakeAnswer> answers;
  std::vector<RecordedRequest> requests;
  std::size_t inFlight = 0;      // requests read and not yet wholly answered
  std::size_t mostInFlight = 0;  // the most there ever were at once
  std::vector<std::thread> connections;
  // Connections whose thread has not begun closing them. Only what is listed here may be
  // interrupted from another thread: a socket its own thread is closing (or has closed,
  // its descriptor perhaps reused already) must not be touched.
  std::vector<std::shared_ptr<FakeConnection>> open;

  unsigned short port() const { return acceptor.local_endpoint().port(); }

  // Sleeps for `duration`, or less when the service stops; false when it stopped.
  bool pause(std::chrono::milliseconds duration) {
    std::unique_lock lock(mu);
    return !stopped.wait_for(lock, duration, [&] { return stopping; });
  }

  // Marks the end of an exchange before its last byte goes out: a client can't have its
  // answer, and send another request, before this.
  void finish() {
    std::lock_guard lock(mu);
    --inFlight;
  }

  // Takes `connection` off the open list, then closes it: from here on the destructor
  // leaves it alone.
  void release(const std::shared_ptr<FakeConnection>& connection) {
    {
      std::lock_guard lock(mu);
      std::erase(open, connection);
    }
    connection->close();
  }

  // One exchange on the connection numbered `id`; true when the connection is kept for
  // another, else the caller closes it.
  bool serve(FakeConnection& connection, std::size_t id) {
    auto request = readRequest(connection);
    if (!request.has_value()) return false;
    request->connection = id;
    FakeAnswer answer;
    {
      std::lock_guard lock(mu);
      mostInFlight = std::max(mostInFlight, ++inFlight);
      requests.push_back(*request);
      if (answers.empty()) {
        answer = FakeAnswer{.status = 500, .body = "no answer queued"};
      } else {
        answer = std::move(answers.front());
        answers.pop_front();
      }
    }
    if (!pause(answer.delay) || answer.drop) {
      finish();
      return false;
    }
    if (answer.beforeAnswer) answer.beforeAnswer();
    std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " Fake\r\n";
    for (const auto& [name, value] : answer.headers) head += name + ": " + value + "\r\n";
    head += "Content-Length: " + std::to_string(answer.contentLength.value_or(answer.body.size())) +
            "\r\n" + (answer.keepAlive ? "" : "Connection: close\r\n") + "\r\n";
    bool going = true;
    if (!answer.body.empty()) going = connection.write(head) && pause(answer.bodyDelay);
    finish();
    return going && connection.write(answer.body.empty() ? head : answer.body) && answer.keepAlive;
  }

  static std::optional<RecordedRequest> readRequest(FakeConnection& connection) {
    std::string data;
    std::size_t headerEnd;
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
      if (!connection.readSome(data) || data.size() > 1 << 20) return std::nullopt;
    }
    RecordedRequest request;
    std::string_view head(data.data(), headerEnd);
    const auto lineEnd = head.find("\r\n");
    const std::string_view requestLine = head.substr(0, lineEnd);
    const auto firstSpace = requestLine.find(' ');
    const auto secondSpace = requestLine.find(' ', firstSpace + 1);
    request.method = std::string(requestLine.substr(0, firstSpace));
    request.target = std::string(requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1));
    std::size_t contentLength = 0;
    for (std::size_t at = lineEnd; at != std::string_view::npos && at < head.size();) {
      const auto next = head.find("\r\n", at + 2);
      const std::string_view line = head.substr(
          at + 2, next == std::string_view::npos ? std::string_view::npos : next - at - 2);
      const auto colon = line.find(':');
      if (colon != std::string_view::npos) {
        std::string name(line.substr(0, colon));
        std::string value(line.substr(colon + 1));
        while (!value.empty() && value.front() == ' ') value.erase(value.begin());
        if (findHeader({{name, ""}}, "Content-Length")) contentLength = std::stoul(value);
        request.headers.emplace_back(std::move(name), std::move(value));
      }
      at = next;
    }
    std::string body = data.substr(headerEnd + 4);
    while (body.size() < contentLength) {
      if (!connection.readSome(body)) return std::nullopt;
    }
    request.body = body.substr(0, contentLength);
    return request;
  }

  void acceptLoop() {
    for (;;) {
      tcp::socket socket(ioc);
      boost::system::error_code ec;
      acceptor.accept(socket, ec);
      std::lock_guard lock(mu);
      if (stopping) return;
      if (ec) continue;
      auto connection = transport->wrap(std::move(socket));
      open.push_back(connection);
      connections.emplace_back([this, connection, id = connections.size()] {
        if (connection->handshake()) {
          while (serve(*connection, id)) {
          }
        }
        release(connection);
      });
    }
  }
};

FakeService::FakeService(Transport transport) : m_impl(std::make_unique<Impl>()) {
  m_impl->transport = transport == Transport::kPlain ? newPlainTransport() : newFakeTransport();
  const tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), 0);
  m_impl->acceptor.open(endpoint.protocol());
  m_impl->acceptor.bind(endpoint);
  m_impl->acceptor.listen();
  m_impl->acceptThread = std::thread([impl = m_impl.get()] { impl->acceptLoop(); });
}

FakeService::~FakeService() {
  {
    std::lock_guard lock(m_impl->mu);
    m_impl->stopping = true;
    for (const auto& connection : m_impl->open) connection->interrupt();
  }
  m_impl->stopped.notify_all();
  // Wake the blocking accept with a connection of our own.
  tcp::socket waker(m_impl->ioc);
  boost::system::error_code ignored;
  waker.connect({net::ip::make_address_v4("127.0.0.1"), m_impl->port()}, ignored);
  m_impl->acceptThread.join();
  for (auto& thread : m_impl->connections) thread.join();
}

std::string FakeService::origin() const {
  return std::string(m_impl->transport->tls() ? "https" : "http") +
         "://127.0.0.1:" + std::to_string(m_impl->port());
}

unsigned short FakeService::port() const { return m_impl->port(); }

std::string FakeService::caFile() const { return m_impl->transport->caFile(); }

void FakeService::enqueue(FakeAnswer answer) {
  std::lock_guard lock(m_impl->mu);
  m_impl->answers.push_back(std::move(answer));
}

std::size_t FakeService::mostInFlight() const {
  std::lock_guard lock(m_impl->mu);
  return m_impl->mostInFlight;
}

std::vector<RecordedRequest> FakeService::requests() const {
  std::lock_guard lock(m_impl->mu);
  return m_impl->requests;
}
