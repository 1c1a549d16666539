#pragma once

// UTF-8 <-> UTF-16 for the Windows platform files only.

#include <string>
#include <string_view>

std::wstring toWide(std::string_view utf8);
std::string fromWide(std::wstring_view utf16);

// The text of a GetLastError() code, as the system words it, without trailing line breaks.
std::string systemErrorText(unsigned long code);
