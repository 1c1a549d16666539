/*
 * Changes the process environment and finds the running binary with wide Win32 calls, converting
 * names and values first.
 */
#include <windows.h>

#include "platform/wide_win.h"
#include "test_env.h"
#include "test_util.h"

void setTestEnv(const std::string& name, const std::optional<std::string>& value) {
  const std::wstring wideName = toWide(name);
  if (value.has_value()) {
    SetEnvironmentVariableW(wideName.c_str(), toWide(*value).c_str());
  } else {
    // A null value removes the variable; an empty string would not.
    SetEnvironmentVariableW(wideName.c_str(), nullptr);
  }
}

std::filesystem::path testBinaryPath() {
  wchar_t buffer[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  return std::filesystem::path(std::wstring(buffer, length));
}
