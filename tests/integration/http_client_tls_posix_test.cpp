/*
 * Checks that the HTTP client verifies the server's certificate: the same kind of fake HTTPS
 * service gives no response by default, and its answer once its CA file is passed as an extra
 * authority.
 */
#include <gtest/gtest.h>

#include "fake_service.h"
#include "platform/http_client.h"
#include "test_util.h"

namespace {

TEST(HttpClientTlsTest, UntrustedCertificateIsNoAnswer) {
  FakeService service;
  service.enqueue({.body = "secret"});
  const auto response = newHttpClient({})->send({.method = "GET", .url = service.origin() + "/"});
  EXPECT_FALSE(response.has_value());
}

TEST(HttpClientTlsTest, ExtraAuthorityIsTrustedOverTls) {
  FakeService service;
  // Over plain HTTP the test would pass without any certificate check.
  ASSERT_TRUE(service.origin().starts_with("https://"));
  service.enqueue({.body = "ok"});
  const auto response = newHttpClient({.extraCaFile = service.caFile()})
                            ->send({.method = "GET", .url = service.origin() + "/"});
  ASSERT_OK(response);
  EXPECT_EQ(response->body, "ok");
}

}  // namespace
