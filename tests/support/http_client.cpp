#include "http_client.h"

#include <array>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <functional>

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

}  // namespace

std::optional<std::string_view> ClientResponse::header(std::string_view name) const {
  return findHeader(headers, name);
}

Result<ClientResponse> exchangeRaw(const std::string& address, std::string_view raw, bool headOnly,
                                   std::chrono::milliseconds timeout) {
  net::io_context ioc;
  beast::tcp_stream stream(ioc);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(64 * 1024 * 1024);
  parser.skip(headOnly);
  beast::error_code result;

  stream.expires_after(timeout);
  stream.async_connect(endpointOf(address), [&](beast::error_code ec) {
    if (ec) {
      result = ec;
      return;
    }
    net::async_write(stream, net::buffer(raw), [&](beast::error_code writeError, std::size_t) {
      if (writeError) {
        result = writeError;
        return;
      }
      http::async_read(stream, buffer, parser,
                       [&](beast::error_code readError, std::size_t) { result = readError; });
    });
  });
  ioc.run();
  if (result) return makeError("exchange failed: " + result.message(), result.value());

  ClientResponse response;
  const auto& message = parser.get();
  response.status = static_cast<int>(message.result_int());
  for (const auto& field : message) {
    response.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  response.body = message.body();
  return response;
}

std::string buildRequest(std::string_view method, std::string_view target,
                         const std::optional<std::string>& host, const HeaderList& headers,
                         std::string_view body) {
  std::string out = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
  if (host.has_value()) out += "Host: " + *host + "\r\n";
  for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
  if (!body.empty() || method == "POST")
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "\r\n";
  out += body;
  return out;
}

bool serverClosesAfter(const std::string& address, std::string_view raw,
                       std::chrono::milliseconds timeout, const std::function<void()>& onSent) {
  net::io_context ioc;
  beast::tcp_stream stream(ioc);
  std::array<char, 4096> sink{};
  bool closed = false;
  std::function<void()> drain = [&] {
    stream.async_read_some(net::buffer(sink), [&](beast::error_code ec, std::size_t) {
      if (ec == net::error::eof || ec == net::error::connection_reset) {
        closed = true;
      } else if (!ec) {
        drain();
      }
    });
  };
  stream.expires_after(timeout);
  stream.async_connect(endpointOf(address), [&](beast::error_code ec) {
    if (ec) return;
    net::async_write(stream, net::buffer(raw), [&](beast::error_code writeError, std::size_t) {
      if (writeError) return;
      if (onSent) onSent();
      drain();
    });
  });
  ioc.run();
  return closed;
}
