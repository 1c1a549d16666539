#include <windows.h>

#include "platform/process.h"
#include "platform/wide_win.h"

namespace {

HANDLE handleOf(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }

// Quotes one argument so that the C runtime's command-line parsing gives it back unchanged:
// nothing in it can end the argument early or add another one.
void appendQuoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  for (auto it = arg.begin();; ++it) {
    std::size_t backslashes = 0;
    while (it != arg.end() && *it == L'\\') {
      ++it;
      ++backslashes;
    }
    if (it == arg.end()) {
      line.append(backslashes * 2, L'\\');
      break;
    }
    if (*it == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    line += *it;
  }
  line += L'"';
}

}  // namespace

void Process::release() {
  if (m_native != -1) CloseHandle(handleOf(m_native));
  m_native = -1;
}

int Process::wait() {
  if (m_native == -1 || m_waited) return m_exitStatus;
  WaitForSingleObject(handleOf(m_native), INFINITE);
  m_waited = true;
  DWORD code = 0;
  if (GetExitCodeProcess(handleOf(m_native), &code)) m_exitStatus = static_cast<int>(code);
  return m_exitStatus;
}

std::uint32_t Process::id() const {
  return m_native == -1 ? 0 : static_cast<std::uint32_t>(GetProcessId(handleOf(m_native)));
}

Result<Process> startProcess(const std::string& path, const std::vector<std::string>& args) {
  const std::wstring program = toWide(path);
  std::wstring line;
  appendQuoted(line, program);
  for (const std::string& arg : args) {
    line += L' ';
    appendQuoted(line, toWide(arg));
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &info)) {
    const DWORD code = GetLastError();
    return makeError(systemErrorText(code), code);
  }
  CloseHandle(info.hThread);
  return Process(reinterpret_cast<std::intptr_t>(info.hProcess));
}
