#pragma once

#include <string_view>

// The product's name as users see it: the page's title (src/page/index.html), by which the
// tray knows the app's windows among the browser's, and the tray's tooltip and title.
inline constexpr std::string_view kProductName = "Velkora Time Tracker";
// The start of a tooltip that says more than the name, and of what the menu's status line
// is made from.
inline constexpr std::string_view kProductPrefix = "Velkora Time Tracker: ";
// The name for Windows' wide-character calls.
inline constexpr std::wstring_view kProductNameWide = L"Velkora Time Tracker";
// Each is a whole literal, so its data() ends in a NUL, as C interfaces want.

static_assert(kProductPrefix.substr(0, kProductName.size()) == kProductName &&
              kProductPrefix.substr(kProductName.size()) == ": ");
static_assert([] {
  if (kProductNameWide.size() != kProductName.size()) return false;
  for (std::size_t i = 0; i < kProductName.size(); ++i) {
    if (kProductNameWide[i] != static_cast<wchar_t>(kProductName[i])) return false;
  }
  return true;
}());
