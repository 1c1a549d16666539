/*
 * Pure decisions on a possible proxy answer: ownSignIn ranks the offered schemes, and nextStep
 * takes that result to choose use, sign-in or error.
 */
#include "platform/proxy_answer.h"

OwnSignIn ownSignIn(bool offersNegotiate, bool offersNtlm) {
  if (offersNegotiate) return OwnSignIn::kNegotiate;
  if (offersNtlm) return OwnSignIn::kNtlm;
  return OwnSignIn::kNone;
}

AnswerStep nextStep(int status, bool fromService, bool signedIn, OwnSignIn offered) {
  // Checked before the status, so even a 407 from the service is passed on as its answer and
  // starts no proxy sign-in.
  if (fromService) return {};
  if (status == 407 && !signedIn && offered != OwnSignIn::kNone) {
    return {.kind = AnswerStep::Kind::kSignIn, .scheme = offered};
  }
  return {.kind = AnswerStep::Kind::kProxyError};
}
