// Round trips on one kept-alive HTTP/1.1 connection: sends the request in REQUEST_FILE (raw
// bytes, as they go on the wire) COUNT times, each after the answer to the one before, and
// prints the median and the 99th percentile of the round trip in microseconds.
//   rtt_client HOST:PORT REQUEST_FILE COUNT
#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: rtt_client HOST:PORT REQUEST_FILE COUNT\n");
    return 2;
  }
  const std::string address = argv[1];
  std::ifstream file(argv[2], std::ios::binary);
  const std::string request{std::istreambuf_iterator<char>(file), {}};
  const int count = std::stoi(argv[3]);

  net::io_context ioc;
  tcp::socket socket(ioc);
  const auto colon = address.rfind(':');
  socket.connect({net::ip::make_address(address.substr(0, colon)),
                  static_cast<unsigned short>(std::stoi(address.substr(colon + 1)))});
  socket.set_option(tcp::no_delay(true));
  beast::flat_buffer buffer;
  std::vector<double> micros;
  micros.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const auto start = std::chrono::steady_clock::now();
    net::write(socket, net::buffer(request));
    http::response<http::string_body> response;
    http::read(socket, buffer, response);
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
    if (response.result_int() != 200 || !response.keep_alive()) {
      std::fprintf(stderr, "answer %d: status %u\n", i, response.result_int());
      return 1;
    }
  }
  std::sort(micros.begin(), micros.end());
  const auto at = [&](double share) {
    return micros[std::min(micros.size() - 1, static_cast<std::size_t>(share * micros.size()))];
  };
  std::printf("{\"count\":%d,\"p50\":%.1f,\"p99\":%.1f}\n", count, at(0.5), at(0.99));
}
