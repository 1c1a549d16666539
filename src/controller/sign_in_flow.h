#pragma once

#include <string>
#include <string_view>

#include "common/json.h"
#include "controller/api_error.h"
#include "controller/connection_store.h"
#include "controller/service_client.h"

// Where a sign-in by email stands between the page's actions.
enum class SignInStep { kEmail, kCode, kTwoFactor };

// The name the page knows a step by: "email", "code" or "twoFactor".
const char* signInStepName(SignInStep step);

// Signing in: by an emailed code (and a second factor when the account has one), or by a
// pasted connection token. The step between actions is kept in memory only. Each operation
// gives the page's small result object or an error whose message is for the user; one that
// ends signed in has saved the new connection and gives {"connected": true}.
// Not thread-safe: its owner serialises every call.
class SignInFlow {
 public:
  SignInFlow(ServiceClient& service, ConnectionStore& store);

  ApiResult<JsonMap> sendCode(const std::string& email);
  ApiResult<JsonMap> verifyCode(const std::string& code);
  ApiResult<JsonMap> verifyTwoFactor(const std::string& code, const std::string& recoveryCode);
  // Back to the email step, keeping the address. Never fails; does not sign out.
  JsonMap cancel();
  ApiResult<JsonMap> connectToken(const std::string& token);

  // Back to the email step with nothing kept (after a sign-out).
  void reset() { m_state = State{}; }

  // The `signIn` member of the signed-out state: the step, the address and the message.
  JsonMap stateJson() const;

 private:
  struct State {
    SignInStep step = SignInStep::kEmail;
    std::string email;       // the normalised address the code was sent to
    std::string credential;  // the service's temporary credential for the second factor
    std::string message;     // the text the page shows on the current step
  };

  // Moves the sign-in on from a verification answer: the second-factor step, or signed in.
  ApiResult<JsonMap> handleTokenResponse(const std::optional<std::string>& answer);
  // Saves a new sign-in (no pending command) and forgets the step; on a failed save nothing
  // changes.
  ApiResult<JsonMap> signIn(const std::string& token, const std::string& accountId);

  ServiceClient& m_service;
  ConnectionStore& m_store;
  State m_state;
};

// True for text shaped like an email address, counting bytes: at most 254 of them, an "@"
// that is not the first, at least three bytes after it with a "." among them, and no space,
// tab, carriage return or line feed.
bool validEmail(std::string_view text);

// `text` with every character dropped that is not an ASCII digit ("٣" and other scripts'
// digits too).
std::string digitsOnly(std::string_view text);
