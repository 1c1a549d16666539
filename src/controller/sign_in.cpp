// Signing in: by an emailed code (and a second factor when the account has one), or by a
// pasted connection token. The step between actions lives in m_signIn, in memory only.
#include "controller/sign_in.h"

#include <algorithm>

#include "common/text.h"
#include "controller/api_token.h"
#include "controller/controller.h"
#include "controller/routes.h"

namespace {

constexpr std::size_t kLongestEmail = 254;
constexpr std::size_t kCodeDigits = 6;
// Compared with the size after trimming, so a token of 10000 bytes passes and one of 10001 is
// refused.
constexpr std::size_t kLongestToken = 10000;

constexpr const char* kAlreadySignedIn = "You are already signed in.";
constexpr const char* kEnterEmail = "Enter the email address you use for Velkora.";
constexpr const char* kCodeSent =
    "If an account exists for this email, a 6-digit code has been sent.";
constexpr const char* kEmailAgain = "Enter your email address again.";
constexpr const char* kEnterEmailCode = "Enter the 6-digit code from the email.";
constexpr const char* kSignInExpired = "Your sign-in expired. Start again.";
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

bool hasLineSpace(std::string_view text) {
  return text.find_first_of(" \t\r\n") != std::string_view::npos;
}

JsonMap stepResult(const char* step) { return JsonMap{{"step", step}}; }

}  // namespace

bool validEmail(std::string_view text) {
  const auto at = text.find('@');
  return text.size() <= kLongestEmail && at != std::string_view::npos && at != 0 &&
         at + 3 < text.size() && text.find('.', at + 1) != std::string_view::npos &&
         !hasLineSpace(text);
}

// Lets a code be pasted with separators: "123 456" and "123-456" both give "123456". Callers check
// the length afterwards, since the result may be empty or too long.
std::string digitsOnly(std::string_view text) {
  std::string digits;
  std::ranges::copy_if(text, std::back_inserter(digits),
                       [](char c) { return c >= '0' && c <= '9'; });
  return digits;
}

// Holds m_mu through the service call, so other actions that take it wait for the answer. If the
// call fails, m_signIn keeps the step it had.
ApiResult<JsonMap> Controller::SendCode(const std::string& email) {
  std::lock_guard lock(m_mu);
  if (readConnection().has_value()) return apiError(kAlreadySignedIn);
  const std::string address = lowerASCII(trimSpace(email));
  if (!validEmail(address)) return apiError(kEnterEmail);
  ASSIGN_OR_RETURN(const auto answer,
                   apiCall("", route::kSendCode, "POST", JsonMap{{"email", address}}));
  // An answer that can't be decoded, a 204 included, is not an error here: the request has
  // succeeded by now, so the standard sentence stands in for the message.
  const auto sent = decodeAnswer<SendCodeAnswer>(answer);
  const std::string message = sent.has_value() ? sent->message : "";
  // Replaces the whole state, which drops a credential left from an earlier attempt. The address
  // kept is the trimmed, lowercased one, so VerifyCode sends the same text the code was asked for
  // with.
  m_signIn = SignInState{.Step = "code",
                         .Email = address,
                         .Credential = {},
                         .Message = message.empty() ? kCodeSent : message};
  return stepResult("code");
}

ApiResult<JsonMap> Controller::VerifyCode(const std::string& code) {
  std::lock_guard lock(m_mu);
  // Out of order, the attempt is dropped along with its address, and the user starts from the
  // email step.
  if (m_signIn.Step != "code" || m_signIn.Email.empty()) {
    m_signIn = SignInState{.Step = "email"};
    return apiError(kEmailAgain);
  }
  const std::string digits = digitsOnly(code);
  // A wrong length is caught before anything is sent and leaves the step at "code", so the user
  // can type again.
  if (digits.size() != kCodeDigits) return apiError(kEnterEmailCode);
  ASSIGN_OR_RETURN(const auto answer, apiCall("", route::kVerifyCode, "POST",
                                              JsonMap{{"email", m_signIn.Email},
                                                      {"code", digits},
                                                      {"device_name", route::kDeviceName}}));
  return handleTokenResponse(answer);
}

ApiResult<JsonMap> Controller::VerifyTwoFactor(const std::string& code,
                                               const std::string& recoveryCode) {
  std::lock_guard lock(m_mu);
  if (m_signIn.Step != "twoFactor" || m_signIn.Credential.empty()) {
    m_signIn = SignInState{.Step = "email"};
    return apiError(kSignInExpired);
  }
  JsonMap body{{"temporary_credential", m_signIn.Credential}, {"device_name", route::kDeviceName}};
  // A recovery code wins over an app code: when it is not blank, `code` is neither checked nor
  // sent.
  if (const auto recovery = trimSpace(recoveryCode); !recovery.empty()) {
    body["recovery_code"] = std::string(recovery);
  } else {
    const std::string digits = digitsOnly(code);
    if (digits.size() != kCodeDigits) return apiError(kEnterAppCode);
    body["code"] = digits;
  }
  const auto answer = apiCall("", route::kVerifyTwoFactor, "POST", body);
  if (!answer.has_value()) {
    // These codes drop the credential but keep the address, so it need not be typed again. After
    // another error the step stays "twoFactor" and the same credential serves the next try.
    if (std::ranges::find(kBackToEmailCodes, answer.error().Code) != std::end(kBackToEmailCodes)) {
      m_signIn = SignInState{.Step = "email", .Email = m_signIn.Email};
    }
    return std::unexpected(answer.error());
  }
  return handleTokenResponse(*answer);
}

// Shared by both verifications and run under the m_mu their callers hold. It ends in one of three
// ways: a second-factor step, a saved connection, or an error that leaves m_signIn as it was.
ApiResult<JsonMap> Controller::handleTokenResponse(const std::optional<Json>& answer) {
  const auto response = decodeAnswer<TokenResponse>(answer);
  if (!response.has_value()) return apiError(kUnexpectedAnswer);
  // The flag alone is not enough, because VerifyTwoFactor refuses an empty credential. Such an
  // answer goes on to the token check instead.
  if (response->two_factor_required && !response->temporary_credential.empty()) {
    m_signIn = SignInState{
        .Step = "twoFactor",
        .Email = m_signIn.Email,
        .Credential = response->temporary_credential,
        .Message = response->message.empty() ? kAskAppCode : response->message,
    };
    return stepResult("twoFactor");
  }
  // A token that could not be sent back is no token.
  if (!validToken(response->token)) return apiError(kUnexpectedAnswer);
  return signInLocked(response->token, response->account.has_value() ? response->account->id : "");
}

// Expects m_mu to be held. Saving comes first: if it fails, the error returns before the account
// list and the sign-in state are cleared, so the step in progress is kept.
ApiResult<JsonMap> Controller::signInLocked(const std::string& token,
                                            const std::string& accountId) {
  RETURN_IF_ERROR(saveConnection(
      StoredConnection{.Token = token, .AccountID = accountId, .Pending = std::nullopt}));
  m_accounts.clear();
  m_signIn = SignInState{};
  return JsonMap{{"connected", true}};
}

// Goes back to the email step without the credential or message but with the address, ready to be
// used again.
JsonMap Controller::CancelSignIn() {
  std::lock_guard lock(m_mu);
  m_signIn = SignInState{.Step = "email", .Email = m_signIn.Email};
  return stepResult("email");
}

ApiResult<JsonMap> Controller::ConnectToken(const std::string& token) {
  std::lock_guard lock(m_mu);
  // Trimming first lets a token pasted with a trailing line break through. Whitespace still found
  // after that lies inside the text, as in "abc def", and is refused.
  const std::string candidate(trimSpace(token));
  // validToken also refuses the other control characters, which could never be sent.
  if (candidate.size() > kLongestToken || hasLineSpace(candidate) || !validToken(candidate)) {
    return apiError(kPasteWholeToken);
  }
  if (readConnection().has_value()) return apiError(kSignOutFirst);
  // The token is tried on a real read before it is stored, so one the service turns down is never
  // saved. The read also supplies the account id to save with it.
  const auto workspace = fetchWorkspace(candidate, "");
  if (!workspace.has_value()) {
    // 401 and 403 get sentences of their own because the remedy differs: copy the token again, or
    // create one with more access. Other failures keep the service's error.
    if (workspace.error().Status == 401) return apiError(kTokenNotAccepted);
    if (workspace.error().Status == 403) return apiError(kTokenCannotTrack);
    return std::unexpected(workspace.error());
  }
  return signInLocked(candidate, workspace->account.id);
}
