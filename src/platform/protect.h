#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

// Protects bytes so that only the current user (on Windows: the Windows user account, via
// the Data Protection API; elsewhere: whoever can read the per-user key file) can read them
// back. Each call gives a different result for the same input.
Result<std::string> protectBytes(std::string_view plain);

// The sentence the user sees when their sign-in can't be protected: it names Windows where
// Windows does the protecting, and speaks of this computer elsewhere.
extern const char* const kSignInProtectionFailed;

// Whom protectBytes protects for, as the sign-in screen tells the user ("Your sign-in is
// encrypted for ..."): the Windows account on Windows, the account on this computer elsewhere.
extern const char* const kProtectedFor;

// Reverses protectBytes. Fails for bytes protected for another user, with another key, or
// changed in any way since.
Result<std::string> unprotectBytes(std::string_view protectedBytes);
