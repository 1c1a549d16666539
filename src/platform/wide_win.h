#pragma once

// UTF-8 <-> UTF-16 and the system's errors, for the Windows platform files only.

#include <string>
#include <string_view>

#include "common/result.h"

// UTF-16 of `utf8`, broken UTF-8 read as firstCharacter reads it (common/text.h).
std::wstring toWide(std::string_view utf8);
std::string fromWide(std::wstring_view utf16);

// The text of a GetLastError() code, as the system words it, without trailing line breaks.
std::string systemErrorText(unsigned long code);

// The calling thread's last error (GetLastError()) as an Error, in the system's words.
std::unexpected<Error> lastSystemError();
