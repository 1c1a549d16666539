#include <windows.h>
// windows.h first: dpapi.h relies on its types.
#include <dpapi.h>

#include "platform/protect.h"
#include "platform/wide_win.h"

namespace {

using DpapiCall = BOOL(WINAPI*)(DATA_BLOB*, LPCWSTR, DATA_BLOB*, PVOID, CRYPTPROTECT_PROMPTSTRUCT*,
                                DWORD, DATA_BLOB*);

// Runs CryptProtectData or CryptUnprotectData with no description, no entropy and no
// prompt, bound to the current user, never showing anything.
Result<std::string> callDpapi(std::string_view input, bool protect) {
  if (input.size() > MAXDWORD) return makeError("The data is too large to protect.");
  DATA_BLOB in{};
  in.cbData = static_cast<DWORD>(input.size());
  in.pbData = input.empty() ? nullptr : reinterpret_cast<BYTE*>(const_cast<char*>(input.data()));
  DATA_BLOB out{};
  const BOOL ok = protect ? CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr,
                                             CRYPTPROTECT_UI_FORBIDDEN, &out)
                          : CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr,
                                               CRYPTPROTECT_UI_FORBIDDEN, &out);
  if (!ok) {
    const DWORD code = GetLastError();
    return makeError(systemErrorText(code), code);
  }
  std::string result(reinterpret_cast<const char*>(out.pbData), out.cbData);
  // Unprotected bytes are the caller's secret now: the system's copy is wiped first.
  if (!protect) SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return result;
}

}  // namespace

const char* const kProtectedFor = "your Windows account";

const char* const kSignInProtectionFailed =
    "Windows could not protect your sign-in on this computer.";

Result<std::string> protectBytes(std::string_view plain) { return callDpapi(plain, true); }

Result<std::string> unprotectBytes(std::string_view protectedBytes) {
  return callDpapi(protectedBytes, false);
}
