/*
 * Makes, finds and closes windows of one class, in the test process and in child processes that
 * run the same binary. StandInWindows::start() passes a title to a child in an environment
 * variable; there runWindowTool() makes the window and handles its messages until it is closed.
 * The parent finds the window by process id, and its destructor asks the children to close.
 * waitPumping() keeps the calling thread's own windows responding during a wait.
 */
#include "window_tool_win.h"

#include <algorithm>
#include <cstdlib>

#include "platform/wide_win.h"
#include "test_util.h"

namespace {

constexpr const wchar_t* kBrowserClass = L"Chrome_WidgetWin_1";

LRESULT CALLBACK standInProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The quit message ends the loop in runWindowTool(), or waits in the queue for
  // takeQuitMessage().
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

HWND makeBrowserLikeWindow(const wchar_t* title) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = standInProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kBrowserClass;
  // Fails from the second call in a process on, as the class exists by then; the result is ignored
  // because the window can still be created from it.
  RegisterClassExW(&windowClass);
  HWND window = CreateWindowExW(0, kBrowserClass, title, WS_OVERLAPPEDWINDOW, 10, 10, 420, 720,
                                nullptr, nullptr, windowClass.hInstance, nullptr);
  if (window != nullptr) ShowWindow(window, SW_SHOWNORMAL);
  return window;
}

std::vector<HWND> browserLikeWindowsOf(const std::vector<std::uint32_t>& processIds) {
  std::vector<HWND> found;
  // Each search continues behind the window found last, which gives the front-first order.
  for (HWND window = FindWindowExW(nullptr, nullptr, kBrowserClass, nullptr); window != nullptr;
       window = FindWindowExW(nullptr, window, kBrowserClass, nullptr)) {
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    if (std::ranges::find(processIds, id) != processIds.end()) found.push_back(window);
  }
  return found;
}

void pumpMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // PeekMessageW has removed the message, so it is posted again; without the return the loop
      // would keep taking it.
      PostQuitMessage(static_cast<int>(message.wParam));  // kept for the test to see
      return;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

bool takeQuitMessage() {
  MSG message;
  return PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
}

bool waitPumping(const std::function<bool()>& condition) {
  return waitUntil([&] {
    pumpMessages();
    return condition();
  });
}

std::optional<Process> StandInWindows::start(const std::string& title) {
  // Needed only while the child is being started; the old value is back when this returns.
  ScopedEnv window("VELKORA_STAND_IN_WINDOW", title);
  auto started = startProcess(testBinaryPath().string(), {});
  if (!started.has_value()) return std::nullopt;
  m_ids.push_back(started->id());
  // SYNCHRONIZE is the access right that waiting on the process needs.
  if (HANDLE handle = OpenProcess(SYNCHRONIZE, FALSE, started->id()); handle != nullptr) {
    m_handles.push_back(handle);
  }
  return std::move(*started);
}

HWND StandInWindows::waitForShownWindow(std::uint32_t id) const {
  HWND shown = nullptr;
  (void)waitPumping([&] {
    for (HWND window : windowsOf(id)) {
      if (IsWindowVisible(window)) shown = window;
    }
    return shown != nullptr;
  });
  return shown;
}

StandInWindows::~StandInWindows() {
  // A stand-in may not have shown its window yet: close what there is until all have ended.
  const auto ended = [this] {
    // A zero timeout only asks for the state. With no handles this is true at once.
    return std::ranges::all_of(
        m_handles, [](HANDLE handle) { return WaitForSingleObject(handle, 0) != WAIT_TIMEOUT; });
  };
  (void)waitUntil([&] {
    for (HWND window : windows()) PostMessageW(window, WM_CLOSE, 0, 0);
    return ended();
  });
  for (HANDLE handle : m_handles) CloseHandle(handle);
}

std::optional<int> runWindowTool() {
  // An empty value counts as unset, and this variable wins when both are set.
  if (const char* title = std::getenv("VELKORA_STAND_IN_WINDOW"); title != nullptr && *title) {
    if (makeBrowserLikeWindow(toWide(title).c_str()) == nullptr) return 1;
    MSG message;
    // GetMessageW gives 0 for WM_QUIT and -1 for an error; both end the loop.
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
