/*
 * Does the file work through the Win32 API, with paths converted to wide strings and failures
 * returned as system error texts. Writing a file and then moving it over another are separate
 * calls, joined by the caller.
 */
#include <windows.h>

#include <chrono>
#include <thread>

#include "platform/files.h"
#include "platform/wide_win.h"

namespace {

// Closes a handle when it goes out of scope.
struct Handle {
  HANDLE value;
  ~Handle() {
    if (value != INVALID_HANDLE_VALUE) CloseHandle(value);
  }
};

}  // namespace

Result<std::string> readWholeFile(const std::string& path) {
  Handle file{CreateFileW(toWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.value == INVALID_HANDLE_VALUE) return lastSystemError();
  std::string content;
  char buffer[16384];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.value, buffer, sizeof buffer, &got, nullptr)) return lastSystemError();
    // A successful read of zero bytes marks the end of the file.
    if (got == 0) return content;
    content.append(buffer, got);
  }
}

Status createPrivateDirectories(const std::string& path) {
  // The per-user folders this program writes to are private to the user already; new
  // folders inherit that.
  const std::wstring wide = toWide(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {};
    return makeError("A file stands where the folder " + path + " should be.");
  }
  const auto separator = path.find_last_of("\\/");
  // Stops at the drive root: in "C:\data" the separator is at 2, so no parent is made, while
  // "C:\data\app" has it at 7 and "C:\data" comes first.
  if (separator != std::string::npos && separator > 2) {
    RETURN_IF_ERROR(createPrivateDirectories(path.substr(0, separator)));
  }
  // Another process may have made the folder since the check above, which is no failure.
  if (!CreateDirectoryW(wide.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    return lastSystemError();
  }
  return {};
}

Status writePrivateFile(const std::string& path, std::string_view data) {
  Handle file{CreateFileW(toWide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.value == INVALID_HANDLE_VALUE) return lastSystemError();
  while (!data.empty()) {
    // WriteFile takes a 32-bit length, so 3 GiB go out as three pieces of 1 GiB.
    const DWORD chunk = data.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(data.size());
    DWORD written = 0;
    if (!WriteFile(file.value, data.data(), chunk, &written, nullptr)) return lastSystemError();
    data.remove_prefix(written);
  }
  if (!FlushFileBuffers(file.value)) return lastSystemError();
  return {};
}

Status replaceFile(const std::string& from, const std::string& to) {
  const std::wstring source = toWide(from);
  const std::wstring target = toWide(to);
  // Another program (a virus scanner, a backup) may hold the target open for a moment.
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(source.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return {};
    }
    // Read at once, before another call can overwrite it.
    const DWORD code = GetLastError();
    // Only these two codes are retried: at most 21 tries with 20 pauses of 25 ms, about half a
    // second.
    if ((code != ERROR_SHARING_VIOLATION && code != ERROR_ACCESS_DENIED) || attempt >= 20) {
      return makeError(systemErrorText(code), code);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}
