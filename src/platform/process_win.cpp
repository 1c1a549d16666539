#include <windows.h>

#include "platform/process.h"
#include "platform/wide_win.h"

namespace {

HANDLE handleOf(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }

// The exit code of an ended process; -1 when it can't be read.
int exitStatusOf(HANDLE process) {
  DWORD code = 0;
  return GetExitCodeProcess(process, &code) ? static_cast<int>(code) : -1;
}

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
  setExited(exitStatusOf(handleOf(m_native)));
  return m_exitStatus;
}

bool Process::running() {
  if (m_native == -1 || m_waited) return false;
  switch (WaitForSingleObject(handleOf(m_native), 0)) {
    case WAIT_TIMEOUT:
      return true;
    case WAIT_OBJECT_0:
      setExited(exitStatusOf(handleOf(m_native)));
      return false;
    default:
      return false;  // a handle that can't be waited on has no process behind it to track
  }
}

void Process::terminate() {
  if (m_native != -1 && !m_waited) TerminateProcess(handleOf(m_native), 1);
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
