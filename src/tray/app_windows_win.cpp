#include "tray/app_windows_win.h"

#include <string_view>

#include "common/product.h"

namespace {

constexpr std::wstring_view kAppWindowClass = L"Chrome_WidgetWin_1";

}  // namespace

std::vector<HWND> appWindows(TrackedBrowsers& browsers) {
  browsers.forgetEnded();
  std::vector<HWND> found;
  if (browsers.size() == 0) return found;
  // FindWindowEx walks the top-level windows in z-order, the front one first.
  for (HWND window = FindWindowExW(nullptr, nullptr, kAppWindowClass.data(), nullptr);
       window != nullptr;
       window = FindWindowExW(nullptr, window, kAppWindowClass.data(), nullptr)) {
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (!browsers.contains(processId)) continue;
    if ((GetWindowLongPtrW(window, GWL_STYLE) & WS_VISIBLE) == 0) continue;
    // Another process's caption is read without sending it a message: a hung browser
    // cannot hold up the tray.
    wchar_t title[256] = {};
    GetWindowTextW(window, title, static_cast<int>(std::size(title)));
    if (std::wstring_view(title).starts_with(kProductNameWide)) found.push_back(window);
  }
  return found;
}

void closeAppWindows(TrackedBrowsers& browsers) {
  for (HWND window : appWindows(browsers)) PostMessageW(window, WM_CLOSE, 0, 0);
}
