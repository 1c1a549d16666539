// Signing in through the real action endpoint against the scripted fake service: the steps,
// the checks that come before any request, and what reaches the service and the file.
#include <gtest/gtest.h>

#include <filesystem>

#include "service_app.h"

namespace {

namespace fs = std::filesystem;

// Plays the page's part: each test queues service answers, sends actions with act, and compares
// the envelope returned, the request recorded and the text of connection.dat. Sign-in moves from
// the email step to the code step and, if the service asks for it, to the second factor; a token
// ends it and is saved. The app remembers the step between actions, so the helpers reach a step by
// performing the real actions before it. Whether the user is signed in follows connection.dat,
// which tests write or remove between actions. Answers are used in order, so they must be queued
// before the action that needs them.
constexpr const char* kSendCodePath = "/api/v1/auth/mobile/email-code/send";
constexpr const char* kVerifyCodePath = "/api/v1/auth/mobile/email-code/verify";
constexpr const char* kTwoFactorPath = "/api/v1/auth/mobile/two-factor/verify";
// The whole body as the page gets it, including the closing newline.
constexpr const char* kUnexpectedEnvelope =
    "{\"error\":\"Velkora returned an unexpected sign-in response.\"}\n";
constexpr const char* kPasteWhole = "Paste the whole connection token.";

// Each test gets a new fixture, so it starts signed out, at the email step, with no requests
// recorded.
class SignInTest : public testing::Test {
 protected:
  // The sign-in part of the signed-out state, as the page gets it.
  Json signInState() {
    // Loading while signed out sends nothing to the service, so this takes no queued answer and
    // leaves requestCount() unchanged.
    const auto state = readJson(m.act("load").body);
    // An unreadable body gives null, which makes the caller's comparison with an object fail.
    if (!state.has_value()) return nullptr;
    return (*state)["data"]["signIn"];
  }

  // Sends a code to ann@example.com: the code step.
  void atCodeStep() {
    m.service.enqueue({.body = R"({"message":"Check your inbox."})"});
    // ASSERT needs a function returning void, and it ends only this helper: after a failure here
    // the test itself goes on.
    ASSERT_EQ(m.act("sendCode", {{"email", "ann@example.com"}}).status, 200);
  }

  // Passes the code step into the second-factor step with credential "cred".
  void atTwoFactorStep() {
    atCodeStep();
    // The flag together with a non-empty credential is what leads to the second factor. Two
    // requests are on record after this helper, the send and the verification.
    m.service.enqueue({.body = R"({"two_factor_required":true,"temporary_credential":"cred"})"});
    ASSERT_EQ(m.act("verifyCode", {{"code", "123456"}}).body,
              "{\"data\":{\"step\":\"twoFactor\"}}\n");
  }

  // Counts from the start of the test, including requests made by the step helpers.
  std::size_t requestCount() const { return m.service.requests().size(); }
  // Needs at least one recorded request. The copy stays as it is when later actions add more.
  RecordedRequest lastRequest() const { return m.service.requests().back(); }

  ServiceApp m;
};

TEST_F(SignInTest, SendCodeSendsTheAddressTrimmedAndLowerCased) {
  m.service.enqueue({.status = 204});
  // The no-break space is trimmed like the plain space and the newline, and the case is folded in
  // the name as well as the domain.
  EXPECT_EQ(m.act("sendCode", {{"email", " \u00A0Ann.Lee@Example.COM\n"}}).body,
            "{\"data\":{\"step\":\"code\"}}\n");
  const auto sent = lastRequest();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, kSendCodePath);
  EXPECT_FALSE(sent.header("Authorization").has_value());
  EXPECT_EQ(sent.body, R"({"email":"ann.lee@example.com"})");
  // A 204 carries no message, so the app's own text is shown.
  EXPECT_EQ(signInState(), Json::parse(R"({"email":"ann.lee@example.com",
              "message":"If an account exists for this email, a 6-digit code has been sent.",
              "step":"code"})"));

  // The service's own message, when it gives one; a second send starts the step afresh.
  atCodeStep();
  EXPECT_EQ(signInState()["message"], "Check your inbox.");
}

TEST_F(SignInTest, SendCodeLowerCasesLettersBeyondAscii) {
  m.service.enqueue({.status = 204});
  m.act("sendCode", {{"email", "\u00C5SA@Example.com"}});
  EXPECT_EQ(lastRequest().body, "{\"email\":\"\u00E5sa@example.com\"}");
}

TEST_F(SignInTest, SendCodeRefusals) {
  // In turn: nothing before the at sign, a domain ending in a dot, a domain without a dot, a space
  // inside, 2 + 249 + 4 = 255 characters, and only blanks.
  for (const std::string& email : {std::string("@example.com"), std::string("a@b."),
                                   std::string("ann@example"), std::string("ann lee@example.com"),
                                   "a@" + std::string(249, 'b') + ".com", std::string("   ")}) {
    SCOPED_TRACE(email);
    EXPECT_EQ(actionError(m.act("sendCode", {{"email", email}})),
              "Enter the email address you use for Velkora.");
  }
  EXPECT_EQ(requestCount(), 0u);

  // The service's refusal passes through; the step is as it was.
  m.service.enqueue({.status = 429, .body = R"({"message":"Slow down."})"});
  // For a 429 the user sees the app's fixed text, not the service's "Slow down."
  EXPECT_EQ(actionError(m.act("sendCode", {{"email", "ann@example.com"}})),
            "Too many attempts. Wait a minute and try again.");
  EXPECT_EQ(signInState()["step"], "email");

  // Signed in: refused before the address is even looked at.
  m.store({.Token = "tok", .AccountID = "acc", .Pending = std::nullopt});
  // The address is invalid on purpose: getting the signed-in error shows which check comes first.
  EXPECT_EQ(actionError(m.act("sendCode", {{"email", "not an address"}})),
            "You are already signed in.");
  // The one request is the 429 attempt above.
  EXPECT_EQ(requestCount(), 1u);
}

TEST_F(SignInTest, VerifyCodeOutsideTheCodeStepStartsAgain) {
  // As after a restart: no step at all.
  EXPECT_EQ(actionError(m.act("verifyCode", {{"code", "123456"}})),
            "Enter your email address again.");
  EXPECT_EQ(signInState(), Json::parse(R"({"email":"","message":"","step":"email"})"));
  // The second-factor step is also the wrong place for an email code. The step is dropped along
  // with the address, unlike cancelSignIn, which keeps the address.
  atTwoFactorStep();
  EXPECT_EQ(actionError(m.act("verifyCode", {{"code", "123456"}})),
            "Enter your email address again.");
  EXPECT_EQ(signInState(), Json::parse(R"({"email":"","message":"","step":"email"})"));
}

TEST_F(SignInTest, VerifyCodeSendsSixDigitsOrNothing) {
  atCodeStep();
  // The third code is six Arabic-Indic digits: the right count, but only ASCII digits are
  // accepted.
  for (const std::string_view code :
       {"12345", "1234567", "\u0661\u0662\u0663\u0664\u0665\u0666", "", "abcdef"}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(actionError(m.act("verifyCode", {{"code", code}})),
              "Enter the 6-digit code from the email.");
  }
  // Only the request from atCodeStep, so none of the refused codes was sent.
  EXPECT_EQ(requestCount(), 1u);
  EXPECT_EQ(signInState()["step"], "code");

  m.service.enqueue({.status = 422, .body = R"({"message":"That code is wrong."})"});
  // Spaces and hyphens are removed before the digits are counted, so " 12 34-56 " is sent as
  // 123456.
  EXPECT_EQ(actionError(m.act("verifyCode", {{"code", " 12 34-56 "}})), "That code is wrong.");
  const auto sent = lastRequest();
  EXPECT_EQ(sent.target, kVerifyCodePath);
  // The address comes from the remembered step; the action passes only the code.
  EXPECT_EQ(sent.body,
            R"({"code":"123456","device_name":"Time Tracker Windows","email":"ann@example.com"})");
  // A wrong code keeps the step, so the user can try again without a new email.
  EXPECT_EQ(signInState()["step"], "code");
}

TEST_F(SignInTest, ATokenAnswerSignsInAndIsSaved) {
  atCodeStep();
  // The unknown member extra is ignored, and account.id becomes the saved accountId.
  m.service.enqueue({.body = R"({"token":"t1","account":{"id":"acc"},"extra":true})"});
  EXPECT_EQ(m.act("verifyCode", {{"code", "123456"}}).body, "{\"data\":{\"connected\":true}}\n");
  EXPECT_EQ(m.storedText(), R"({"token":"t1","accountId":"acc","pending":null})");

  // Signed in now: the email step is what a later sign-out starts from, empty.
  m.service.enqueue({.status = 204});
  // Signing out takes the queued 204 for its logout request.
  ASSERT_EQ(m.act("disconnect").status, 200);
  EXPECT_EQ(signInState(), Json::parse(R"({"email":"","message":"","step":"email"})"));
}

TEST_F(SignInTest, VerificationAnswers) {
  struct Case {
    std::string name;
    std::string answer;
    std::string result;  // the envelope the page gets
    std::string stored;  // connection.dat afterwards
  };
  // A second-factor flag without a credential is passed over, and the token beside it is used. A
  // token with a line break is refused, since it would later go into the Authorization header. A
  // missing account is accepted and saved as an empty accountId.
  const Case cases[] = {
      {"no account member", R"({"token":"t2"})", "{\"data\":{\"connected\":true}}\n",
       R"({"token":"t2","accountId":"","pending":null})"},
      {"a second factor flag without a credential, and a token",
       R"({"two_factor_required":true,"temporary_credential":"","token":"t3"})",
       "{\"data\":{\"connected\":true}}\n", R"({"token":"t3","accountId":"","pending":null})"},
      {"neither", R"({"two_factor_required":false})", kUnexpectedEnvelope, ""},
      {"not JSON of that shape", R"({"token":5})", kUnexpectedEnvelope, ""},
      {"a token that could split a header", R"({"token":"t\r\nX: y"})", kUnexpectedEnvelope, ""},
      {"nothing", "", kUnexpectedEnvelope, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Signs the app out again: after a case that saved a token, sendCode in atCodeStep would be
    // refused.
    fs::remove(m.storePath());
    atCodeStep();
    // A case with no answer text is sent as a 204 without a body.
    m.service.enqueue({.status = c.answer.empty() ? 204 : 200, .body = c.answer});
    EXPECT_EQ(m.act("verifyCode", {{"code", "123456"}}).body, c.result);
    EXPECT_EQ(m.storedText(), c.stored);
    // After a success the app is signed in, so there is a sign-in step to check only for the
    // failures.
    if (c.stored.empty()) {
      EXPECT_EQ(signInState()["step"], "code");
    }
  }
}

TEST_F(SignInTest, ASaveThatFailsKeepsTheStep) {
  atCodeStep();
  // A directory at the store path plus .tmp cannot be opened as a file, and the child x keeps it
  // from being removed as an empty one. This makes the save fail.
  fs::create_directories(m.storePath() + ".tmp/x");
  m.service.enqueue({.body = R"({"token":"t1"})"});
  // Checks only that there is an error, not its wording.
  EXPECT_NE(actionError(m.act("verifyCode", {{"code", "123456"}})), "");
  EXPECT_FALSE(fs::exists(m.storePath()));
  // The service had accepted the code, but without a saved token the user is not signed in, so
  // step and address stay.
  EXPECT_EQ(signInState()["step"], "code");
  EXPECT_EQ(signInState()["email"], "ann@example.com");
}

TEST_F(SignInTest, SecondFactor) {
  EXPECT_EQ(actionError(m.act("verifyTwoFactor", {{"code", "123456"}})),
            "Your sign-in expired. Start again.");
  atTwoFactorStep();
  EXPECT_EQ(signInState(), Json::parse(R"({"email":"ann@example.com",
              "message":"Enter your 6-digit code from your authenticator app.",
              "step":"twoFactor"})"));
  EXPECT_EQ(actionError(m.act("verifyTwoFactor", {{"code", "12345"}})),
            "Enter the 6-digit code from your authenticator app.");
  // Taken after the refused code, so that the check below counts exactly one new request.
  const std::size_t before = requestCount();

  // A recovery code wins over a malformed authenticator code.
  m.service.enqueue({.status = 422, .body = R"({"message":"Wrong code.","code":"invalid_code"})"});
  // A recovery code is trimmed only at its ends: " ab-cd ef " keeps its hyphen and inner space,
  // unlike a 6-digit code. The malformed code is neither checked nor sent.
  EXPECT_EQ(actionError(m.act("verifyTwoFactor", {{"code", "x"}, {"recoveryCode", " ab-cd ef "}})),
            "Wrong code.");
  EXPECT_EQ(requestCount(), before + 1);
  EXPECT_EQ(lastRequest().target, kTwoFactorPath);
  EXPECT_EQ(
      lastRequest().body,
      R"({"device_name":"Time Tracker Windows","recovery_code":"ab-cd ef","temporary_credential":"cred"})");
  // invalid_code leaves the step in place for another try; the codes in the next test end it.
  EXPECT_EQ(signInState()["step"], "twoFactor");

  // Another second factor asked for starts the step again with the new credential.
  m.service.enqueue(
      {.body =
           R"({"two_factor_required":true,"temporary_credential":"cred2","message":"Once more."})"});
  // This request still carries the old credential cred. The answer's cred2 replaces it for the
  // next attempt.
  EXPECT_EQ(m.act("verifyTwoFactor", {{"code", "1 2 3 4 5 6"}}).body,
            "{\"data\":{\"step\":\"twoFactor\"}}\n");
  EXPECT_EQ(
      lastRequest().body,
      R"({"code":"123456","device_name":"Time Tracker Windows","temporary_credential":"cred"})");
  EXPECT_EQ(signInState()["message"], "Once more.");

  m.service.enqueue({.body = R"({"token":"t9","account":{"id":"w"}})"});
  EXPECT_EQ(m.act("verifyTwoFactor", {{"code", "654321"}}).body,
            "{\"data\":{\"connected\":true}}\n");
  EXPECT_EQ(
      lastRequest().body,
      R"({"code":"654321","device_name":"Time Tracker Windows","temporary_credential":"cred2"})");
  // The third attempt, sent with cred2, brings the token, and only now is anything saved.
  EXPECT_EQ(m.storedText(), R"({"token":"t9","accountId":"w","pending":null})");
}

TEST_F(SignInTest, SecondFactorFailuresThatSendTheUserBack) {
  for (const char* code : {"credential_expired", "too_many_attempts", "user_not_found"}) {
    SCOPED_TRACE(code);
    // Each of these failures ends the step, so every round has to reach the second factor again.
    atTwoFactorStep();
    m.service.enqueue(
        {.status = 422,
         .body = std::string(R"({"message":"Start over, please.","code":")") + code + R"("})"});
    EXPECT_EQ(actionError(m.act("verifyTwoFactor", {{"code", "123456"}})), "Start over, please.");
    // The address is kept for a new code, while the reason appears only in the action's error and
    // not in the state.
    EXPECT_EQ(signInState(),
              Json::parse(R"({"email":"ann@example.com","message":"","step":"email"})"));
  }
}

TEST_F(SignInTest, CancelSignInKeepsTheAddressAndTheSignIn) {
  atTwoFactorStep();
  EXPECT_EQ(m.act("cancelSignIn").body, "{\"data\":{\"step\":\"email\"}}\n");
  EXPECT_EQ(signInState(),
            Json::parse(R"({"email":"ann@example.com","message":"","step":"email"})"));
  // Cancelling drops the temporary credential, so a code entered afterwards has nothing to go
  // with.
  EXPECT_EQ(actionError(m.act("verifyTwoFactor", {{"code", "123456"}})),
            "Your sign-in expired. Start again.");

  m.store({.Token = "tok", .AccountID = "acc", .Pending = std::nullopt});
  // When signed in, cancelling gives the same answer and leaves connection.dat in place.
  EXPECT_EQ(m.act("cancelSignIn").body, "{\"data\":{\"step\":\"email\"}}\n");
  EXPECT_TRUE(fs::exists(m.storePath()));
}

TEST_F(SignInTest, ConnectTokenChecksItsFormFirst) {
  const std::string longest(10000, 't');
  // Empty, blank, one byte over the limit of 10,000, then white space or a control character
  // inside the token. Only the ends are trimmed, so anything inside is refused.
  for (const std::string& token :
       {std::string(""), std::string(" \n "), longest + "t", std::string("abc\ndef"),
        std::string("abc def"), std::string("abc\tdef"), std::string("abc\x01")}) {
    // Only the over-long token exceeds 20 bytes; a label replaces it in the trace.
    SCOPED_TRACE(token.size() > 20 ? "10,001 bytes" : token);
    EXPECT_EQ(actionError(m.act("connectToken", {{"token", token}})), kPasteWhole);
  }
  m.store({.Token = "tok", .AccountID = "acc", .Pending = std::nullopt});
  // Signed in and malformed: the form error wins. The well-formed token below gets the sign-out
  // message instead.
  EXPECT_EQ(actionError(m.act("connectToken", {{"token", "abc def"}})), kPasteWhole);
  EXPECT_EQ(actionError(m.act("connectToken", {{"token", "new"}})),
            "Sign out before connecting a different token.");
  EXPECT_EQ(requestCount(), 0u);

  // 10,000 bytes, trimmed, is tried.
  fs::remove(m.storePath());
  m.service.enqueue({.status = 500});
  // The input is 10,003 bytes, so the limit applies after trimming. The 500 shows that the token
  // got as far as the service.
  EXPECT_EQ(actionError(m.act("connectToken", {{"token", "  " + longest + "\n"}})),
            "Velkora could not complete that (error 500). Try again shortly.");
  EXPECT_EQ(lastRequest().header("Authorization"),
            std::optional<std::string_view>("Bearer " + longest));
}

TEST_F(SignInTest, ConnectTokenAnswers) {
  struct Case {
    std::string name;
    FakeAnswer answer;
    std::string error;
  };
  // A 401 and a 403 get texts about the token, not the service's messages. An empty workspace id
  // is refused here, whereas verifyCode accepts an answer without an account.
  const Case cases[] = {
      {"unknown token",
       {.status = 401, .body = R"({"message":"Unauthenticated."})"},
       "That token was not accepted. Check you copied all of it and that it has not been deleted."},
      {"no Time Tracker access",
       {.status = 403, .body = R"({"message":"Forbidden.","code":"scope"})"},
       "That token cannot use Time Tracker. Create one with Time Tracker read and write access."},
      {"unreachable", {.drop = true}, "Could not reach Velkora. Check your internet connection."},
      {"no workspace id",
       {.body = R"({"account":{"id":""}})"},
       "Velkora returned an unexpected Time Tracker response."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m.service.enqueue(c.answer);
    EXPECT_EQ(actionError(m.act("connectToken", {{"token", "pat"}})), c.error);
    // The token is tried on the workspace route before it is saved, so a failed try leaves no
    // file.
    EXPECT_FALSE(fs::exists(m.storePath()));
  }

  m.service.enqueue({.body = R"({"account":{"id":"w1","name":"W"},"module":{"enabled":true}})"});
  EXPECT_EQ(m.act("connectToken", {{"token", " pat "}}).body, "{\"data\":{\"connected\":true}}\n");
  const auto sent = lastRequest();
  EXPECT_EQ(sent.method, "GET");
  EXPECT_EQ(sent.target, "/api/v1/mobile/time-tracker/workspace");
  EXPECT_EQ(sent.header("Authorization"), std::optional<std::string_view>("Bearer pat"));
  // The trimmed token is saved with the workspace id taken from the service's answer.
  EXPECT_EQ(m.storedText(), R"({"token":"pat","accountId":"w1","pending":null})");
}

// A new user's whole journey over the real endpoint and real TLS: a token, a load, another
// workspace, a sign-out, and what connection.dat holds after each.
TEST_F(SignInTest, TokenLoadSwitchSignOut) {
  const std::string team = R"({"account":{"id":"w1","name":"Team"},"module":{"enabled":true}})";
  // The space in the id is there to test how it is encoded in the query further down.
  const std::string own =
      R"({"account":{"id":"w 2","name":"Own"},"module":{"enabled":false,"can_enable":true}})";
  m.service.enqueue({.body = team});
  ASSERT_EQ(m.act("connectToken", {{"token", "pat"}}).status, 200);
  EXPECT_EQ(m.storedText(), R"({"token":"pat","accountId":"w1","pending":null})");

  // This load makes two requests, the workspace first and then the list of accounts, so the
  // answers are queued in that order.
  m.service.enqueue({.body = team});
  m.service.enqueue({.body = R"({"data":[{"id":"w1","name":"Team"},{"id":"w 2","name":"Own"}]})"});
  auto state = readJson(m.act("load").body);
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ((*state)["data"]["accountId"], "w1");
  EXPECT_EQ((*state)["data"]["accounts"].size(), 2u);

  // The choice is written to connection.dat at once; its workspace is fetched by the next load.
  ASSERT_EQ(m.act("selectAccount", {{"accountId", "w 2"}}).status, 200);
  EXPECT_EQ(m.storedText(), R"({"token":"pat","accountId":"w 2","pending":null})");

  // Only a workspace answer is queued this time, and that request is the last one this load makes.
  m.service.enqueue({.body = own});
  state = readJson(m.act("load").body);
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ((*state)["data"]["accountId"], "w 2");
  EXPECT_EQ((*state)["data"]["enabled"], false);
  EXPECT_EQ((*state)["data"]["canEnable"], true);
  // The saved id goes into the query with its space as %20.
  EXPECT_EQ(m.service.requests().back().target,
            "/api/v1/mobile/time-tracker/workspace?account_id=w%202");

  m.service.enqueue({.status = 204});
  // revoked is true here because the service answered the logout with success.
  EXPECT_EQ(m.act("disconnect").body, "{\"data\":{\"connected\":false,\"revoked\":true}}\n");
  // An empty text means that no sign-in is stored any more.
  EXPECT_EQ(m.storedText(), "");
  EXPECT_EQ(m.service.requests().back().target, "/api/v1/auth/mobile/logout");
}

}  // namespace
