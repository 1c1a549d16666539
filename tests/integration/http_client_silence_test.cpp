// The client on a kept connection that stops answering, as on a connection the network lost
// without a word.
#include <gtest/gtest.h>

#include "fake_service.h"
#include "platform/http_client.h"
#include "test_util.h"

namespace {

using namespace std::chrono_literals;

TEST(HttpClientSilenceTest, AKeptConnectionGoneSilentIsGivenUpWhereTheRequestMayGoAgain) {
  // The kept connection's next answer never comes in time, as on a connection the network
  // lost without a word. A request that may go again does, once, on a fresh connection; one
  // that may not waits for its answer on the kept one as long as the limit allows.
  struct Case {
    const char* name;
    Resend resend;
    std::string answer;
    std::size_t requests;
  };
  for (const Case& c : {Case{"a read", Resend::kWhenSilent, "sent again", 3},
                        Case{"a sign-in step", Resend::kNever, "late", 2}}) {
    SCOPED_TRACE(c.name);
    FakeService service;
    auto http =
        newHttpClient({.timeout = 10s, .bodyLimit = 1 << 20, .extraCaFile = service.caFile()});
    HttpClientRequest request{
        .method = "POST", .url = service.origin() + "/x", .body = "{}", .resend = c.resend};
    service.enqueue({.body = "first", .keepAlive = true});
    ASSERT_OK(http->send(request));
    service.enqueue({.body = "late", .delay = 4s});
    service.enqueue({.body = "sent again"});
    const auto response = http->send(request);
    ASSERT_OK(response);
    EXPECT_EQ(response->body, c.answer);
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), c.requests);
    EXPECT_EQ(requests[1].connection, requests[0].connection);  // the kept connection
    if (c.requests == 3) {
      EXPECT_NE(requests[2].connection, requests[1].connection);
    }
    for (const auto& sent : requests) EXPECT_EQ(sent.body, "{}");
  }
}

}  // namespace
