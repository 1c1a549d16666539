/*
 * Supplies the Windows side of opening pages: where browsers may be installed, and how a URL
 * reaches its default handler. Both build full paths, so no search by name takes place.
 */
#include <windows.h>

#include <array>

#include "app/window_launcher.h"
#include "platform/paths.h"
#include "platform/wide_win.h"

std::vector<std::string> browserCandidates() {
  struct Candidate {
    const char* variable;
    std::array<std::string_view, 4> parts;
  };
  static const Candidate kCandidates[] = {
      {"ProgramFiles(x86)", {"Microsoft", "Edge", "Application", "msedge.exe"}},
      {"ProgramFiles", {"Microsoft", "Edge", "Application", "msedge.exe"}},
      {"ProgramFiles", {"Google", "Chrome", "Application", "chrome.exe"}},
      {"ProgramFiles(x86)", {"Google", "Chrome", "Application", "chrome.exe"}},
      {"LOCALAPPDATA", {"Google", "Chrome", "Application", "chrome.exe"}},
  };
  std::vector<std::string> paths;
  for (const Candidate& candidate : kCandidates) {
    const auto base = getEnv(candidate.variable);
    // A variable that is unset or empty drops its candidate, since the parts alone would make a
    // relative path.
    if (!base.has_value() || base->empty()) continue;
    std::string path = *base;
    for (const std::string_view part : candidate.parts) path = joinPath(path, {part});
    paths.push_back(std::move(path));
  }
  return paths;
}

Status openExternal(const std::string& url) {
  // rundll32 is taken from the system folder itself, never from a folder a search would
  // visit first (the working folder, the program's own folder).
  wchar_t system[MAX_PATH];
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  // On success the length leaves out the closing null, so it stays below MAX_PATH. A buffer too
  // small gives the size needed instead, and then system holds no usable path.
  if (length == 0 || length >= MAX_PATH) {
    const DWORD code = GetLastError();
    return makeError(systemErrorText(code), code);
  }
  const std::string rundll32 =
      joinPath(fromWide(std::wstring_view(system, length)), {"rundll32.exe"});
  // The first argument names the library and its entry point, and the URL follows as that entry's
  // own argument.
  RETURN_IF_ERROR(startProcess(rundll32, {"url.dll,FileProtocolHandler", url}));
  return {};
}
