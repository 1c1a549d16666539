#include "tray/tray_win.h"

#include <shellapi.h>

#include <thread>

#include "common/clock.h"
#include "platform/wide_win.h"
#include "tray/tray.h"
#include "tray/tray_image.h"
#include "tray/tray_menu.h"

static_assert(sizeof(NotifyIconData) == sizeof(NOTIFYICONDATAW));

namespace {

constexpr std::wstring_view kAppWindowClass = L"Chrome_WidgetWin_1";
constexpr std::wstring_view kAppWindowTitle = L"Velkora Time Tracker";
constexpr auto kOpenGap = std::chrono::seconds(2);
constexpr UINT kOpenCommand = 1;
constexpr UINT kQuitCommand = 2;
constexpr UINT_PTR kTickTimer = 1;
constexpr UINT kTickMs = 5000;

// The icon the window procedure serves; set from the end of create() until close().
TrayIcon* g_current = nullptr;

bool notify(DWORD message, NotifyIconData& data) {
  return Shell_NotifyIconW(message, reinterpret_cast<NOTIFYICONDATAW*>(&data)) != FALSE;
}

}  // namespace

std::optional<std::wstring> utf16Ptr(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  return toWide(text);
}

std::pair<HICON, bool> loadTrayIcon() {
  const int target = GetSystemMetrics(SM_CXSMICON);
  if (const auto image = chooseIconImage(trayIconFile(), target); image.has_value()) {
    // The API takes the bytes as writable but does not write them.
    std::string bytes(image->bytes);
    HICON icon = CreateIconFromResourceEx(reinterpret_cast<PBYTE>(bytes.data()),
                                          static_cast<DWORD>(bytes.size()), TRUE, 0x30000, target,
                                          target, 0);
    if (icon != nullptr) return {icon, true};
  }
  return {LoadIconW(nullptr, IDI_APPLICATION), false};
}

std::unique_ptr<TrayIcon> TrayIcon::create(Tooltip tooltip, Launch launch) {
  SetProcessDPIAware();
  HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = trayWndProc;
  windowClass.hInstance = module;
  windowClass.lpszClassName = kTrayWindowClass;
  RegisterClassExW(&windowClass);  // already registered by an earlier icon is fine
  HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, kTrayWindowClass, L"Velkora Time Tracker", 0, 0,
                                0, 0, 0, nullptr, nullptr, module, nullptr);
  if (window == nullptr) return nullptr;

  std::unique_ptr<TrayIcon> icon(new TrayIcon());
  icon->hwnd = window;
  icon->tooltip = std::move(tooltip);
  icon->launch = std::move(launch);
  icon->taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
  icon->data.cbSize = sizeof(NotifyIconData);
  icon->data.hWnd = window;
  icon->data.uID = 1;
  icon->data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  icon->data.uCallbackMessage = kTrayCallbackMessage;
  std::tie(icon->data.hIcon, icon->ownIcon) = loadTrayIcon();
  icon->data.uVersion = NOTIFYICON_VERSION_4;
  icon->setTip("Velkora Time Tracker");
  g_current = icon.get();
  return icon;
}

TrayIcon::~TrayIcon() { close(); }

bool TrayIcon::add() {
  if (!notify(NIM_ADD, data)) return false;
  (void)notify(NIM_SETVERSION, data);
  added = true;
  return true;
}

void TrayIcon::setTip(const std::string& text) {
  if (text == tip) return;
  tip = text;
  std::fill(std::begin(data.szTip), std::end(data.szTip), L'\0');
  const std::wstring wide = toWide(text);
  std::copy_n(wide.begin(), std::min(wide.size(), std::size(data.szTip) - 1), data.szTip);
  if (added) (void)notify(NIM_MODIFY, data);
}

void TrayIcon::close() {
  if (hwnd == nullptr) return;
  if (added) {
    (void)notify(NIM_DELETE, data);
    added = false;
  }
  if (g_current == this) g_current = nullptr;
  DestroyWindow(hwnd);
  hwnd = nullptr;
  if (ownIcon) DestroyIcon(data.hIcon);
  ownIcon = false;
}

void TrayIcon::showMenu(int x, int y) {
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return;
  const std::string status = menuStatus(tip);
  if (const auto wide = utf16Ptr(status); wide.has_value() && !wide->empty()) {
    AppendMenuW(menu, MF_GRAYED, 0, wide->c_str());
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  }
  AppendMenuW(menu, MF_STRING, kOpenCommand, L"Open Time Tracker");
  AppendMenuW(menu, MF_STRING, kQuitCommand, L"Quit");
  SetMenuDefaultItem(menu, kOpenCommand, FALSE);
  SetForegroundWindow(hwnd);
  const BOOL chosen =
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, x, y, 0, hwnd, nullptr);
  PostMessageW(hwnd, WM_NULL, 0, 0);
  DestroyMenu(menu);
  command(static_cast<UINT>(chosen), std::chrono::steady_clock::now());
}

void TrayIcon::command(UINT id, SteadyTime now) {
  if (id == kOpenCommand) {
    lastOpen.reset();
    open(now);
  } else if (id == kQuitCommand) {
    if (added) {
      (void)notify(NIM_DELETE, data);
      added = false;
    }
    for (HWND window : appWindows()) PostMessageW(window, WM_CLOSE, 0, 0);
    PostQuitMessage(0);
  }
}

void TrayIcon::open(SteadyTime now) {
  if (lastOpen.has_value() && now - *lastOpen < kOpenGap) return;
  lastOpen = now;
  if (const auto windows = appWindows(); !windows.empty()) {
    if (IsIconic(windows.front())) ShowWindow(windows.front(), SW_RESTORE);
    SetForegroundWindow(windows.front());
    return;
  }
  if (launch) track(launch());
}

void TrayIcon::track(std::optional<Process> process) {
  if (!process.has_value() || process->id() == 0) return;
  const DWORD id = process->id();
  {
    std::lock_guard lock(m_browsers->mu);
    m_browsers->ids.insert(id);
  }
  try {
    std::thread([browsers = m_browsers, process = std::move(*process), id]() mutable {
      process.wait();
      std::lock_guard lock(browsers->mu);
      browsers->ids.erase(id);
    }).detach();
  } catch (...) {
    // No thread to wait with: forget the process rather than track it for ever.
    std::lock_guard lock(m_browsers->mu);
    m_browsers->ids.erase(id);
  }
}

bool TrayIcon::tracked(DWORD processId) {
  std::lock_guard lock(m_browsers->mu);
  return m_browsers->ids.contains(processId);
}

std::vector<HWND> TrayIcon::appWindows() {
  std::vector<HWND> found;
  for (HWND window = FindWindowExW(nullptr, nullptr, kAppWindowClass.data(), nullptr);
       window != nullptr;
       window = FindWindowExW(nullptr, window, kAppWindowClass.data(), nullptr)) {
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (!tracked(processId)) continue;
    if ((GetWindowLongPtrW(window, GWL_STYLE) & WS_VISIBLE) == 0) continue;
    wchar_t title[256] = {};
    GetWindowTextW(window, title, static_cast<int>(std::size(title)));
    if (std::wstring_view(title).starts_with(kAppWindowTitle)) found.push_back(window);
  }
  return found;
}

LRESULT CALLBACK trayWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  TrayIcon* icon = g_current;
  if (icon == nullptr || window != icon->hwnd) {
    return DefWindowProcW(window, message, wParam, lParam);
  }
  if (message == kTrayCallbackMessage) {
    switch (LOWORD(lParam)) {
      case WM_CONTEXTMENU:
        icon->showMenu(static_cast<std::int16_t>(LOWORD(wParam)),
                       static_cast<std::int16_t>(HIWORD(wParam)));
        break;
      case WM_LBUTTONDBLCLK:
      case NIN_SELECT:
      case NIN_KEYSELECT:
        icon->open(std::chrono::steady_clock::now());
        break;
      default:
        break;
    }
    return 0;
  }
  if (message == WM_TIMER) {
    if (icon->tooltip) icon->setTip(icon->tooltip(wallNanosNow()));
    return 0;
  }
  if (message == WM_CLOSE) {
    // Asked to end from outside (an installer, the session ending): the same end as Quit.
    icon->command(kQuitCommand, std::chrono::steady_clock::now());
    return 0;
  }
  if (icon->taskbarCreated != 0 && message == icon->taskbarCreated) {
    icon->added = false;
    icon->add();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

bool runTray(const TrayCallbacks& callbacks, std::optional<Process>& firstWindow) {
  auto icon = TrayIcon::create(callbacks.tooltip, callbacks.relaunch);
  if (icon == nullptr) return false;
  if (!icon->add()) return false;  // the icon's destructor closes it
  icon->track(std::move(firstWindow));
  firstWindow.reset();
  SetTimer(icon->hwnd, kTickTimer, kTickMs, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return true;
}
