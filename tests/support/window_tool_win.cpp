#include "window_tool_win.h"

#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

LRESULT CALLBACK standInProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

std::wstring wide(const char* text) {
  std::wstring out;
  const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  out.resize(static_cast<std::size_t>(length));
  MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), length);
  out.pop_back();  // the terminator
  return out;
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
    if (makeBrowserLikeWindow(wide(title).c_str()) == nullptr) return 1;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    return 0;
  }
  if (const char* name = std::getenv("VELKORA_CLOSE_WINDOW_CLASS"); name != nullptr && *name) {
    HWND window = FindWindowW(wide(name).c_str(), nullptr);
    if (window == nullptr) return 1;
    PostMessageW(window, WM_CLOSE, 0, 0);
    return 0;
  }
  return std::nullopt;
}
