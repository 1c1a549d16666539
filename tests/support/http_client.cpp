/*
 * A blocking HTTP client built on asynchronous Beast and Asio operations: each step starts one,
 * runs the connection's own io_context until it ends or its time is up, and hands back the error
 * code. Requests go out as raw bytes, so malformed ones can be sent too, while Beast parses the
 * answers. Bytes read beyond one answer stay in `buffer` for the next `readResponse`; `readUntil`
 * and `waitForEnd` read from the stream directly and don't see them.
 */
#include "http_client.h"

#include <array>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

tcp::endpoint endpointOf(const std::string& address) {
  const auto colon = address.rfind(':');
  return {net::ip::make_address(address.substr(0, colon)),
          static_cast<unsigned short>(std::stoi(address.substr(colon + 1)))};
}

Error failure(std::string_view what, const beast::error_code& ec) {
  return Error{std::string(what) + ": " + ec.message(), ec.value()};
}

}  // namespace

std::optional<std::string_view> ClientResponse::header(std::string_view name) const {
  return findHeader(headers, name);
}

struct ClientConnection::Impl {
  net::io_context ioc;
  // Declared after `ioc`, which it runs on, so that it is destroyed first.
  beast::tcp_stream stream{ioc};
  beast::flat_buffer buffer;
  std::chrono::milliseconds timeout;

  // Runs one asynchronous step to its end under the time limit.
  template <typename Start>
  beast::error_code step(Start start) {
    beast::error_code result;
    // The limit starts afresh with each step, so a connection may live longer than `timeout` in
    // all.
    stream.expires_after(timeout);
    // The default argument lets one handler serve connects, which report only an error, and reads
    // and writes, which also report a byte count.
    start([&result](beast::error_code ec, std::size_t = 0) { result = ec; });
    // A context that has run out of work stays stopped, and without the restart the next `run`
    // would return at once with the operation not done.
    ioc.restart();
    ioc.run();
    return result;
  }
};

ClientConnection::ClientConnection(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
ClientConnection::~ClientConnection() = default;

Result<std::unique_ptr<ClientConnection>> ClientConnection::open(
    const std::string& address, std::chrono::milliseconds timeout) {
  auto impl = std::make_unique<Impl>();
  impl->timeout = timeout;
  const auto ec = impl->step(
      [&](auto done) { impl->stream.async_connect(endpointOf(address), std::move(done)); });
  if (ec) return std::unexpected(failure("connect failed", ec));
  return std::unique_ptr<ClientConnection>(new ClientConnection(std::move(impl)));
}

Status ClientConnection::write(std::string_view raw) {
  const auto ec = m_impl->step(
      [&](auto done) { net::async_write(m_impl->stream, net::buffer(raw), std::move(done)); });
  if (ec) return std::unexpected(failure("write failed", ec));
  return {};
}

Result<ClientResponse> ClientConnection::readResponse(bool headOnly) {
  http::response_parser<http::string_body> parser;
  // Raises Beast's default limit for response bodies; a body over 64 MiB makes the read fail.
  parser.body_limit(64 * 1024 * 1024);
  // The answer to a HEAD request may state a Content-Length with no body behind it; without this
  // the parser would wait for those bytes.
  parser.skip(headOnly);
  const auto ec = m_impl->step([&](auto done) {
    http::async_read(m_impl->stream, m_impl->buffer, parser, std::move(done));
  });
  if (ec) return std::unexpected(failure("exchange failed", ec));
  ClientResponse response;
  const auto& message = parser.get();
  response.status = static_cast<int>(message.result_int());
  for (const auto& field : message) {
    response.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  response.body = message.body();
  return response;
}

Result<std::string> ClientConnection::readUntil(std::string_view text) {
  std::string got;
  const auto ec = m_impl->step([&](auto done) {
    net::async_read_until(m_impl->stream, net::dynamic_buffer(got), text, std::move(done));
  });
  if (ec) return std::unexpected(failure("read failed", ec));
  // May hold more than asked for: whatever arrived in the same read after `text` is returned too.
  return got;
}

// Reads and discards until the connection ends. Each read gets the full time limit, so a server
// that keeps sending keeps this waiting, and any error other than an end of stream or a reset
// counts as a timeout.
ClientConnection::End ClientConnection::waitForEnd() {
  std::array<char, 4096> sink{};
  while (true) {
    const auto ec = m_impl->step(
        [&](auto done) { m_impl->stream.async_read_some(net::buffer(sink), std::move(done)); });
    if (ec == net::error::eof) return End::kClosed;
    if (ec == net::error::connection_reset) return End::kReset;
    if (ec) return End::kTimedOut;
  }
}

Result<ClientResponse> exchangeRaw(const std::string& address, std::string_view raw, bool headOnly,
                                   std::chrono::milliseconds timeout) {
  ASSIGN_OR_RETURN(auto connection, ClientConnection::open(address, timeout));
  // A server may answer before it has read everything (a body over its limit) and stop
  // reading: the write then fails, and the answer is still there to read.
  (void)connection->write(raw);
  return connection->readResponse(headOnly);
}

std::string buildRequest(std::string_view method, std::string_view target,
                         const std::optional<std::string>& host, const HttpHeaders& headers,
                         std::string_view body) {
  std::string out = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
  if (host.has_value()) out += "Host: " + *host + "\r\n";
  for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
  // An empty POST still gets "Content-Length: 0", an empty GET gets no such header, and a GET with
  // the body "abc" gets 3.
  if (!body.empty() || method == "POST")
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "\r\n";
  out += body;
  return out;
}

bool serverClosesAfter(const std::string& address, std::string_view raw,
                       std::chrono::milliseconds timeout, const std::function<void()>& onSent) {
  auto connection = ClientConnection::open(address, timeout);
  // A failed connect or write also gives false, so false alone doesn't show that the server kept
  // the connection open.
  if (!connection.has_value() || !(*connection)->write(raw).has_value()) return false;
  if (onSent) onSent();
  return (*connection)->closedByServer();
}
