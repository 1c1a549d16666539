// What the Windows client does with an answer that may be its proxy's: Wine delivers a proxy's
// refusal of the tunnel as an error with no status, so the decision is tested here.
#include "platform/proxy_answer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Step = AnswerStep::Kind;

// Negotiate wins when both are offered. With neither, the answer is kNone, and nextStep() then
// turns the proxy's 407 into an error instead of a sign-in.
TEST(ProxyAnswerTest, OnlyASchemeThatNeedsNoPasswordIsUsed) {
  EXPECT_EQ(ownSignIn(true, true), OwnSignIn::kNegotiate);
  EXPECT_EQ(ownSignIn(true, false), OwnSignIn::kNegotiate);
  EXPECT_EQ(ownSignIn(false, true), OwnSignIn::kNtlm);
  EXPECT_EQ(ownSignIn(false, false), OwnSignIn::kNone);  // Basic or Digest only
}

// Where the answer came from is decided before its status: a 407 from the service is passed on
// even though it offers Negotiate. From the proxy, a 407 leads to a sign-in if a usable scheme is
// offered and none was tried yet. A second 407 after signing in is an error, which keeps the
// client from asking forever. Other statuses are errors even with a scheme on offer, as with the
// 502.
TEST(ProxyAnswerTest, AProxysAnswerIsNeverTheServicesAndItsSignInIsTriedOnce) {
  struct Case {
    std::string name;
    int status;
    bool fromService = false;
    bool signedIn = false;
    OwnSignIn offered = OwnSignIn::kNone;
    // Cases that leave this out expect a default AnswerStep, which stands for handing on the
    // service's answer.
    AnswerStep expected;
  };
  const Case cases[] = {
      {.name = "the service's answer", .status = 200, .fromService = true},
      {.name = "a 407 from the service itself is the service's",
       .status = 407,
       .fromService = true,
       .offered = OwnSignIn::kNegotiate},
      {.name = "the proxy asks, offering Negotiate",
       .status = 407,
       .offered = OwnSignIn::kNegotiate,
       .expected = {.kind = Step::kSignIn, .scheme = OwnSignIn::kNegotiate}},
      {.name = "the proxy asks, offering NTLM",
       .status = 407,
       .offered = OwnSignIn::kNtlm,
       .expected = {.kind = Step::kSignIn, .scheme = OwnSignIn::kNtlm}},
      {.name = "the proxy asks for a password (Basic)",
       .status = 407,
       .expected = {.kind = Step::kProxyError}},
      {.name = "the proxy refuses the logged-on user",
       .status = 407,
       .signedIn = true,
       .offered = OwnSignIn::kNegotiate,
       .expected = {.kind = Step::kProxyError}},
      {.name = "the proxy refuses the service",
       .status = 403,
       .expected = {.kind = Step::kProxyError}},
      {.name = "the proxy cannot reach the service",
       .status = 502,
       .offered = OwnSignIn::kNegotiate,
       .expected = {.kind = Step::kProxyError}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nextStep(c.status, c.fromService, c.signedIn, c.offered), c.expected) << c.name;
  }
}

}  // namespace
