/*
 * Holds resolveRoute to a table of routes for one origin: an accepted route must give the exact
 * URL, and a refused one the same fixed error. An auth route with something added to its path is
 * refused, while the time-tracker routes share a prefix ending in a slash and may go on from
 * there.
 */
#include "controller/service_route.h"

#include <gtest/gtest.h>

namespace {

TEST(ResolveRouteTest, AllowList) {
  const std::string origin = "https://velkora.com";
  struct Case {
    std::string route;
    std::optional<std::string> url;  // none: refused
  };
  // A route without its leading slash gets one, so "api/v1/mobile/time-tracker/timer" still lands
  // under the origin. The query is passed on byte for byte, as "a+b%26c" shows, but ".." is
  // refused there just as in the path.
  const Case cases[] = {
      {"/api/v1/auth/mobile/logout", "https://velkora.com/api/v1/auth/mobile/logout"},
      {"/api/v1/auth/mobile/accounts", "https://velkora.com/api/v1/auth/mobile/accounts"},
      {"/api/v1/auth/mobile/email-code/send",
       "https://velkora.com/api/v1/auth/mobile/email-code/send"},
      {"/api/v1/auth/mobile/email-code/verify",
       "https://velkora.com/api/v1/auth/mobile/email-code/verify"},
      {"/api/v1/auth/mobile/two-factor/verify",
       "https://velkora.com/api/v1/auth/mobile/two-factor/verify"},
      {"/api/v1/mobile/time-tracker/", "https://velkora.com/api/v1/mobile/time-tracker/"},
      {"/api/v1/mobile/time-tracker/workspace?account_id=a+b%26c",
       "https://velkora.com/api/v1/mobile/time-tracker/workspace?account_id=a+b%26c"},
      {"/api/v1/mobile/time-tracker/timer/start",
       "https://velkora.com/api/v1/mobile/time-tracker/timer/start"},
      {"api/v1/mobile/time-tracker/timer", "https://velkora.com/api/v1/mobile/time-tracker/timer"},
      {"/api/v1/auth/mobile/logout/", std::nullopt},
      {"/api/v1/auth/mobile/", std::nullopt},
      {"/api/v1/auth/mobile/logout2", std::nullopt},
      {"/api/v1/auth/mobile/accounts/x", std::nullopt},
      {"/api/v1/auth/mobile/me", std::nullopt},
      {"/api/v1/mobile/time-tracker", std::nullopt},
      {"/api/v2/mobile/time-tracker/x", std::nullopt},
      {"//evil.example/api/v1/mobile/time-tracker/", std::nullopt},
      {"/api/v1/mobile/time-tracker/../../auth/mobile/me", std::nullopt},
      {"/api/v1/mobile/time-tracker/workspace?x=..", std::nullopt},
      {"/api/v1/mobile/time-tracker/a\\b", std::nullopt},
      {"https://velkora.com/api/v1/mobile/time-tracker/", std::nullopt},
      {"https://evil.example/api/v1/mobile/time-tracker/", std::nullopt},
      {"/api/v1/mobile/time-tracker/%zz", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.route);
    const auto url = resolveRoute(origin, c.route);
    // A disagreement ends the test here, because the branches below read *c.url or url.error() and
    // need both sides to agree.
    ASSERT_EQ(url.has_value(), c.url.has_value());
    if (url.has_value()) {
      EXPECT_EQ(*url, *c.url);
    } else {
      EXPECT_EQ(url.error().Message, "Unsupported connection request.");
      EXPECT_EQ(url.error().Status, 0);
      EXPECT_EQ(url.error().Code, "");
    }
  }
  // The table accepts this route, so the refusal can come only from the origin.
  EXPECT_FALSE(resolveRoute("not a url at all", "/api/v1/mobile/time-tracker/").has_value());
}

}  // namespace
