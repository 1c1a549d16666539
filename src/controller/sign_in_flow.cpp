/*
 * Drives a sign-in from an emailed code, or a pasted token, to a stored connection. m_state
 * carries the attempt between calls: sendCode sets the address and the code step, verifyCode
 * either finishes or moves to the second factor, and verifyTwoFactor uses the credential left
 * there. Both verifications end in handleTokenResponse, while connectToken skips the steps and
 * tests its token with a workspace read. Either way signIn saves the connection. The methods take
 * no lock, so the caller must keep calls from overlapping.
 */
#include "controller/sign_in_flow.h"

#include <algorithm>

#include "common/text.h"
#include "controller/api_token.h"
#include "controller/routes.h"
#include "platform/case_map.h"

namespace {

constexpr std::size_t kLongestEmail = 254;
// Counted after digitsOnly, so spaces and dashes in a typed code do not matter.
constexpr std::size_t kCodeDigits = 6;
constexpr std::size_t kLongestToken = 10000;

constexpr const char* kAlreadySignedIn = "You are already signed in.";
constexpr const char* kEnterEmail = "Enter the email address you use for Velkora.";
constexpr const char* kCodeSent =
    "If an account exists for this email, a 6-digit code has been sent.";
constexpr const char* kEmailAgain = "Enter your email address again.";
constexpr const char* kEnterEmailCode = "Enter the 6-digit code from the email.";
constexpr const char* kSignInAttemptExpired = "Your sign-in expired. Start again.";
constexpr const char* kEnterAppCode = "Enter the 6-digit code from your authenticator app.";
constexpr const char* kAskAppCode = "Enter your 6-digit code from your authenticator app.";
constexpr const char* kUnexpectedAnswer = "Velkora returned an unexpected sign-in response.";
constexpr const char* kPasteWholeToken = "Paste the whole connection token.";
constexpr const char* kSignOutFirst = "Sign out before connecting a different token.";
constexpr const char* kTokenNotAccepted =
    "That token was not accepted. Check you copied all of it and that it has not been deleted.";
constexpr const char* kTokenCannotTrack =
    "That token cannot use Time Tracker. Create one with Time Tracker read and write access.";

// Second-factor failures after which the user must start again from the email step.
constexpr std::string_view kBackToEmailCodes[] = {"credential_expired", "too_many_attempts",
                                                  "user_not_found"};

// Used on trimmed text, where a match means whitespace inside the address or token.
bool hasLineSpace(std::string_view text) {
  return text.find_first_of(" \t\r\n") != std::string_view::npos;
}

JsonMap stepResult(SignInStep step) { return JsonMap{{"step", signInStepName(step)}}; }

}  // namespace

bool validEmail(std::string_view text) {
  const auto at = text.find('@');
  return text.size() <= kLongestEmail && at != std::string_view::npos && at != 0 &&
         at + 3 < text.size() && text.find('.', at + 1) != std::string_view::npos &&
         !hasLineSpace(text);
}

std::string digitsOnly(std::string_view text) {
  std::string digits;
  std::ranges::copy_if(text, std::back_inserter(digits), isAsciiDigit);
  return digits;
}

// These names are what stepResult and stateJson hand out, so changing one changes what their
// readers see. With no default case, a compiler can warn when a new step is missing here; a value
// outside the enum reads as "email".
const char* signInStepName(SignInStep step) {
  switch (step) {
    case SignInStep::kCode:
      return "code";
    case SignInStep::kTwoFactor:
      return "twoFactor";
    case SignInStep::kEmail:
      break;
  }
  return "email";
}

// A ServiceClient owns its HTTP client and can't be copied, so m_service refers to the caller's
// object, which must outlive this flow.
SignInFlow::SignInFlow(ServiceClient& service, ConnectionStore& store)
    : m_service(service), m_store(store) {}

// Leaves the temporary credential out, so it does not travel with the state shown to the user.
JsonMap SignInFlow::stateJson() const {
  return JsonMap{{"step", signInStepName(m_state.step)},
                 {"email", m_state.email},
                 {"message", m_state.message}};
}

ApiResult<JsonMap> SignInFlow::sendCode(const std::string& email) {
  // Checked before the address, so someone already connected gets this message whatever was typed,
  // and no code is requested.
  if (m_store.readConnection().has_value()) return apiError(kAlreadySignedIn);
  const std::string address = lowerCase(trimSpace(email));
  if (!validEmail(address)) return apiError(kEnterEmail);
  ASSIGN_OR_RETURN(const auto answer,
                   m_service.apiCall("", route::kSendCode, "POST", JsonMap{{"email", address}}));
  // The message is optional. By this point the service has accepted the request, so an answer
  // without a body or with an unexpected shape still moves on to the code step.
  const auto sent = decodeAnswer<SendCodeAnswer>(answer);
  const std::string message = sent.has_value() ? sent->message : "";
  m_state = State{.step = SignInStep::kCode,
                  .email = address,
                  .credential = {},
                  .message = message.empty() ? kCodeSent : message};
  return stepResult(SignInStep::kCode);
}

ApiResult<JsonMap> SignInFlow::verifyCode(const std::string& code) {
  if (m_state.step != SignInStep::kCode || m_state.email.empty()) {
    reset();
    return apiError(kEmailAgain);
  }
  const std::string digits = digitsOnly(code);
  // Returning here, or on a failed call below, leaves the step and address alone, so another code
  // can be tried without asking for a new email.
  if (digits.size() != kCodeDigits) return apiError(kEnterEmailCode);
  ASSIGN_OR_RETURN(const auto answer,
                   m_service.apiCall("", route::kVerifyCode, "POST",
                                     JsonMap{{"email", m_state.email},
                                             {"code", digits},
                                             {"device_name", route::kDeviceName}}));
  return handleTokenResponse(answer);
}

ApiResult<JsonMap> SignInFlow::verifyTwoFactor(const std::string& code,
                                               const std::string& recoveryCode) {
  if (m_state.step != SignInStep::kTwoFactor || m_state.credential.empty()) {
    reset();
    return apiError(kSignInAttemptExpired);
  }
  JsonMap body{{"temporary_credential", m_state.credential}, {"device_name", route::kDeviceName}};
  // A recovery code that is not blank takes the place of the app code. With neither usable, the
  // call ends before sending and the credential is kept.
  if (const auto recovery = trimSpace(recoveryCode); !recovery.empty()) {
    body["recovery_code"] = std::string(recovery);
  } else {
    const std::string digits = digitsOnly(code);
    if (digits.size() != kCodeDigits) return apiError(kEnterAppCode);
    body["code"] = digits;
  }
  const auto answer = m_service.apiCall("", route::kVerifyTwoFactor, "POST", body);
  if (!answer.has_value()) {
    // With these codes the credential is given up and the address kept. Other failures, such as a
    // lost connection, leave m_state alone so the same step can be repeated.
    if (std::ranges::find(kBackToEmailCodes, answer.error().Code) != std::end(kBackToEmailCodes)) {
      m_state = State{.step = SignInStep::kEmail, .email = m_state.email};
    }
    return std::unexpected(answer.error());
  }
  return handleTokenResponse(*answer);
}

// A second-factor request is looked at before the token, because such an answer need not carry
// one. It may also come in reply to verifyTwoFactor, and then the new credential replaces the old.
ApiResult<JsonMap> SignInFlow::handleTokenResponse(const std::optional<std::string>& answer) {
  const auto response = decodeAnswer<TokenResponse>(answer);
  if (!response.has_value()) return apiError(kUnexpectedAnswer);
  if (response->two_factor_required && !response->temporary_credential.empty()) {
    m_state = State{
        .step = SignInStep::kTwoFactor,
        .email = m_state.email,
        .credential = response->temporary_credential,
        .message = response->message.empty() ? kAskAppCode : response->message,
    };
    return stepResult(SignInStep::kTwoFactor);
  }
  // A token that could not be sent back is no token.
  if (!validToken(response->token)) return apiError(kUnexpectedAnswer);
  // Without an account in the answer the id is saved empty, which fetchWorkspace takes as the
  // sign-in's default workspace.
  return signIn(response->token, response->account.has_value() ? response->account->id : "");
}

ApiResult<JsonMap> SignInFlow::signIn(const std::string& token, const std::string& accountId) {
  // The attempt is cleared only once the connection is saved. If saving fails, the error is
  // returned and the current step survives.
  RETURN_IF_ERROR(m_store.saveConnection(
      StoredConnection{.Token = token, .AccountID = accountId, .Pending = std::nullopt}));
  reset();
  return JsonMap{{"connected", true}};
}

JsonMap SignInFlow::cancel() {
  m_state = State{.step = SignInStep::kEmail, .email = m_state.email};
  return stepResult(SignInStep::kEmail);
}

ApiResult<JsonMap> SignInFlow::connectToken(const std::string& token) {
  const std::string candidate(trimSpace(token));
  // validToken also refuses the other control characters, which could never be sent.
  if (candidate.size() > kLongestToken || hasLineSpace(candidate) || !validToken(candidate)) {
    return apiError(kPasteWholeToken);
  }
  // Comes after the shape check, so a malformed token is reported as such even when a connection
  // exists, and before the read, so nothing is sent for a second token.
  if (m_store.readConnection().has_value()) return apiError(kSignOutFirst);
  const auto workspace = m_service.fetchWorkspace(candidate, "");
  if (!workspace.has_value()) {
    if (workspace.error().Status == 401) return apiError(kTokenNotAccepted);
    if (workspace.error().Status == 403) return apiError(kTokenCannotTrack);
    return std::unexpected(workspace.error());
  }
  // This id is never empty, since fetchWorkspace fails on a workspace without one. The connection
  // is thus tied to the workspace just read.
  return signIn(candidate, workspace->account.id);
}
