/*
 * Answers the same questions through the wide-character Windows calls, converting names and values
 * at the boundary. Folder lookups build on the environment or the system's own temporary path.
 */
#include <windows.h>

#include "platform/paths.h"
#include "platform/wide_win.h"

std::optional<std::string> getEnv(const std::string& name) {
  const std::wstring wideName = toWide(name);
  // A size of 0 can also mean a variable set to nothing, so the last error is cleared first to
  // tell the two apart.
  SetLastError(ERROR_SUCCESS);
  const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  // The first call counts the terminating null and the second doesn't: "abc" gives 4, then 3.
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
  value.resize(length);
  return fromWide(value);
}

std::string joinPath(std::string_view base, std::initializer_list<std::string_view> parts) {
  std::string out(base);
  for (const std::string_view part : parts) {
    if (!out.empty() && out.back() != '\\' && out.back() != '/') out += '\\';
    out += part;
  }
  return out;
}

std::optional<std::string> userCacheDir() {
  auto local = getEnv("LOCALAPPDATA");
  if (!local.has_value() || local->empty()) return std::nullopt;
  return local;
}

std::string tempDir() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  // Trailing backslashes are dropped afterwards, but "C:\" keeps its own because trimming stops at
  // three characters.
  std::string dir =
      length > 0 ? fromWide(std::wstring_view(buffer, length)) : std::string("C:\\Windows\\Temp");
  while (dir.size() > 3 && dir.back() == '\\') dir.pop_back();
  return dir;
}
