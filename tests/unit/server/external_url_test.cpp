/*
 * Checks which links may be opened outside the app: externalUrl returns the address to open,
 * normalized where needed, or nothing when it refuses. Accepted are https links whose host is
 * exactly the given one, up to a length limit.
 */
#include "server/external_url.h"

#include <gtest/gtest.h>

namespace {

TEST(ExternalUrlTest, OnlyHttpsLinksToTheServiceHost) {
  const std::string host = "velkora.com";
  const std::string base = "https://velkora.com/";
  struct Case {
    std::string name;
    std::string text;
    std::optional<std::string> opened;  // none: refused
  };
  // The scheme matches in any case and comes back in lowercase, but the host must match as
  // written, and even the default port 443 is refused. Spaces and quotes come back as %20 and %22.
  // The base has 20 bytes, so 2,028 letters reach the longest accepted length of 2,048, and one
  // more is refused.
  const Case cases[] = {
      {"plain", "https://velkora.com/app/time", "https://velkora.com/app/time"},
      {"scheme in capitals", "HTTPS://velkora.com/x", "https://velkora.com/x"},
      {"no path", "https://velkora.com", "https://velkora.com"},
      {"spaces escaped", "https://velkora.com/a b", "https://velkora.com/a%20b"},
      {"quote escaped", "https://velkora.com/\" --x", "https://velkora.com/%22%20--x"},
      {"http", "http://velkora.com/", std::nullopt},
      {"port", "https://velkora.com:443/", std::nullopt},
      {"trailing dot", "https://velkora.com./", std::nullopt},
      {"other case", "https://Velkora.com/", std::nullopt},
      {"user information", "https://me@velkora.com/", std::nullopt},
      {"empty user information", "https://@velkora.com/", std::nullopt},
      {"other host", "https://evil.example/", std::nullopt},
      {"subdomain", "https://www.velkora.com/", std::nullopt},
      {"host as suffix", "https://evilvelkora.com/", std::nullopt},
      {"no authority", "https:velkora.com/", std::nullopt},
      {"javascript", "javascript:alert(1)", std::nullopt},
      {"relative", "/app/time", std::nullopt},
      {"control character", "https://velkora.com/\r\nx", std::nullopt},
      {"empty", "", std::nullopt},
      {"2,048 bytes", base + std::string(2048 - base.size(), 'a'),
       base + std::string(2048 - base.size(), 'a')},
      {"2,049 bytes", base + std::string(2049 - base.size(), 'a'), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(externalUrl(c.text, host), c.opened);
  }
}

}  // namespace
