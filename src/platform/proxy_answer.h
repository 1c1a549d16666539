#pragma once

// What to do with an answer that may be a proxy's own: over https, an answer that came before
// any TLS with the service (WinHTTP saw no server certificate) is the proxy's answer to the
// tunnel request, and nothing of it is the service's.

// The schemes a proxy offers that sign in as the logged-on user without asking anything.
enum class OwnSignIn { kNone, kNegotiate, kNtlm };

// Of what a proxy offers: Negotiate (Kerberos, or NTLM where it must), else NTLM; none for
// Basic or Digest alone, for which Windows keeps no password.
OwnSignIn ownSignIn(bool offersNegotiate, bool offersNtlm);

struct AnswerStep {
  enum class Kind {
    kUse,         // the service's answer
    kSignIn,      // sign in to the proxy with `scheme` and send the request again
    kProxyError,  // the proxy's refusal: its status is the error
  };
  Kind kind = Kind::kUse;
  OwnSignIn scheme = OwnSignIn::kNone;
  bool operator==(const AnswerStep&) const = default;
};

// `fromService`: the answer came over TLS with the service. `signedIn`: the request already
// went again signed in, so a second 407 is the proxy's refusal of the user. `offered`: what
// the proxy's 407 offers.
AnswerStep nextStep(int status, bool fromService, bool signedIn, OwnSignIn offered);
