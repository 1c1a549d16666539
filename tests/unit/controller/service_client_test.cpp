// Which service requests the HTTP client may send again on its own, on a fresh connection
// when theirs was lost without a word: a second copy of a sign-in step would send another
// email or spend a code, of a timer command it is harmless only by its command id.
#include "controller/service_client.h"

#include <gtest/gtest.h>

#include "controller/routes.h"

namespace {

// Keeps the request it is given and answers 204.
class RecordingHttpClient final : public HttpClient {
 public:
  explicit RecordingHttpClient(std::optional<HttpClientRequest>& sent) : m_sent(sent) {}
  Result<HttpClientResponse> send(const HttpClientRequest& request) override {
    m_sent = request;
    return HttpClientResponse{.status = 204};
  }

 private:
  std::optional<HttpClientRequest>& m_sent;
};

TEST(ServiceClientResendTest, ReadsAndTimerCommandsOnly) {
  struct Case {
    const char* name;
    const char* route;
    const char* method;
    std::optional<JsonMap> body;
    Resend resend;
  };
  const Case cases[] = {
      {"a read", route::kWorkspace, "GET", std::nullopt, Resend::kWhenSilent},
      {"a start", route::kTimerStart, "POST", JsonMap{{"command_id", "c1"}}, Resend::kWhenSilent},
      {"a change", route::kTimer, "PATCH", JsonMap{{"command_id", "c2"}}, Resend::kWhenSilent},
      {"a code email", route::kSendCode, "POST", JsonMap{{"email", "a@b.c"}}, Resend::kNever},
      {"a code spent", route::kVerifyCode, "POST", JsonMap{{"code", "123456"}}, Resend::kNever},
      {"turning Time Tracker on", route::kEnable, "POST", JsonMap{{"account_id", "a"}},
       Resend::kNever},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<HttpClientRequest> sent;
    ServiceClient service("https://velkora.com", std::make_unique<RecordingHttpClient>(sent));
    ASSERT_TRUE(service.apiCall("tok", c.route, c.method, c.body).has_value());
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->resend, c.resend);
  }
}

}  // namespace
