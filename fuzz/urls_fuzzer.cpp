// Addresses from outside: URLs the page asks the program to open, routes in the service's
// answers resolved against its origin, and the URL reader beneath both.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/url.h"
#include "controller/service_route.h"
#include "server/external_url.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string first = input.ConsumeRandomLengthString(1024);
  const std::string second = input.ConsumeRemainingBytesAsString();

  if (auto url = parseUrl(first); url.has_value()) {
    // What is written back reads as the same URL.
    const std::string written = url->toString();
    auto again = parseUrl(written);
    check(again.has_value() && again->toString() == written);
    (void)url->hostPort();
    if (auto reference = parseUrl(second); reference.has_value()) {
      (void)resolveReference(*url, *reference).toString();
    }
  }
  (void)percentDecode(first);
  const std::string escaped = escapeQueryComponent(first);
  auto decoded = percentDecode(escaped);
  check(decoded.has_value() && *decoded == first);

  (void)resolveRoute("https://velkora.com", first);
  (void)resolveRoute(first, second);
  if (auto opened = externalUrl(first, "velkora.com"); opened.has_value()) {
    // Only the service's own site ever leaves the program.
    constexpr std::string_view kSite = "https://velkora.com";
    check(opened->starts_with(kSite));
    check(opened->size() == kSite.size() ||
          std::string_view("/?#").contains((*opened)[kSite.size()]));
  }
  (void)externalUrl(second, first);
  return 0;
}
