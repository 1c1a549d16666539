#include "tray/app_windows_win.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr std::wstring_view kAppWindowClass = L"Chrome_WidgetWin_1";
constexpr std::wstring_view kAppWindowTitle = L"Velkora Time Tracker";

}  // namespace

void AppWindows::track(std::optional<Process> process) {
  if (!process.has_value() || process->id() == 0) return;
  m_browsers.push_back(std::move(*process));
}

std::vector<HWND> AppWindows::visible() {
  forgetEnded();
  std::vector<HWND> found;
  if (m_browsers.empty()) return found;
  // FindWindowEx walks the top-level windows in z-order, the front one first.
  for (HWND window = FindWindowExW(nullptr, nullptr, kAppWindowClass.data(), nullptr);
       window != nullptr;
       window = FindWindowExW(nullptr, window, kAppWindowClass.data(), nullptr)) {
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (!ours(processId)) continue;
    if ((GetWindowLongPtrW(window, GWL_STYLE) & WS_VISIBLE) == 0) continue;
    // Another process's caption is read without sending it a message: a hung browser
    // cannot hold up the tray.
    wchar_t title[256] = {};
    GetWindowTextW(window, title, static_cast<int>(std::size(title)));
    if (std::wstring_view(title).starts_with(kAppWindowTitle)) found.push_back(window);
  }
  return found;
}

void AppWindows::closeAll() {
  for (HWND window : visible()) PostMessageW(window, WM_CLOSE, 0, 0);
}

void AppWindows::forgetEnded() {
  // Holding the handle of each browser until it is seen to have ended also keeps its id
  // from going to another process meanwhile.
  std::erase_if(m_browsers, [](Process& process) { return !process.running(); });
}

bool AppWindows::ours(DWORD processId) const {
  return std::ranges::any_of(
      m_browsers, [processId](const Process& process) { return process.id() == processId; });
}
