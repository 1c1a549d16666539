#include "window_tool_win.h"

#include <windows.h>

#include <cstdlib>

#include "platform/wide_win.h"

namespace {

LRESULT CALLBACK standInProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

void* makeBrowserLikeWindow(const wchar_t* title) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = standInProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"Chrome_WidgetWin_1";
  RegisterClassExW(&windowClass);
  HWND window = CreateWindowExW(0, L"Chrome_WidgetWin_1", title, WS_OVERLAPPEDWINDOW, 10, 10, 420,
                                720, nullptr, nullptr, windowClass.hInstance, nullptr);
  if (window != nullptr) ShowWindow(window, SW_SHOWNORMAL);
  return window;
}

std::optional<int> runWindowTool() {
  if (const char* title = std::getenv("VELKORA_STAND_IN_WINDOW"); title != nullptr && *title) {
    if (makeBrowserLikeWindow(toWide(title).c_str()) == nullptr) return 1;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    return 0;
  }
  if (const char* name = std::getenv("VELKORA_CLOSE_WINDOW_CLASS"); name != nullptr && *name) {
    HWND window = FindWindowW(toWide(name).c_str(), nullptr);
    if (window == nullptr) return 1;
    PostMessageW(window, WM_CLOSE, 0, 0);
    return 0;
  }
  return std::nullopt;
}
