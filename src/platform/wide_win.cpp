/*
 * Converts text between UTF-8 and UTF-16 and puts Windows error codes into words. lastSystemError
 * takes the thread's code to systemErrorText, which lets the system format it and brings the text
 * back through fromWide.
 */
#include "platform/wide_win.h"

#include <windows.h>

#include "common/text.h"

std::wstring toWide(std::string_view utf8) {
  // Read with the program's own decoder rather than MultiByteToWideChar, so broken UTF-8
  // becomes exactly the U+FFFD characters that the tooltip's length was counted with.
  std::wstring out;
  out.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    const Utf8Char c = firstCharacter(utf8.substr(at));
    if (c.code > 0xFFFF) {
      // Beyond U+FFFF a character needs a surrogate pair: U+1F600 leaves 0xF600, whose upper bits
      // give 0xD83D and whose low ten bits give 0xDE00.
      const char32_t above = c.code - 0x10000;
      out += static_cast<wchar_t>(0xD800 + (above >> 10));
      out += static_cast<wchar_t>(0xDC00 + (above & 0x3FF));
    } else {
      out += static_cast<wchar_t>(c.code);
    }
    at += c.length;
  }
  return out;
}

std::string fromWide(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int size = static_cast<int>(utf16.size());
  // This call only measures; the second one writes into a string of exactly that length.
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, out.data(), length, nullptr, nullptr);
  return out;
}

std::string systemErrorText(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = length > 0 ? fromWide(std::wstring_view(buffer, length)) : std::string();
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  // A code the system has no words for still gives a message, in the form "Windows error 99999."
  return text.empty() ? "Windows error " + std::to_string(code) + "." : text;
}

std::unexpected<Error> lastSystemError() {
  // Read first, since later system calls can overwrite it.
  const DWORD code = GetLastError();
  return makeError(systemErrorText(code), code);
}
