#include "tray/tray_win.h"

#include <shellapi.h>

#include <algorithm>
#include <cstring>

#include "common/product.h"
#include "common/text.h"
#include "platform/wide_win.h"
#include "tray/app_windows_win.h"
#include "tray/tray_image.h"

static_assert(sizeof(NotifyIconData) == sizeof(NOTIFYICONDATAW));

namespace {

constexpr UINT_PTR kTickTimer = 1;
constexpr UINT kTickMs = 5000;
constexpr UINT kMenuFlags = TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON;

// The icon the window procedure serves; set from the end of create() until close().
TrayIcon* g_current = nullptr;

// `text` into a field of the notify data: as much as fits before its terminator.
template <std::size_t N>
void copyText(WCHAR (&field)[N], std::string_view text) {
  std::fill(std::begin(field), std::end(field), L'\0');
  const std::wstring wide = toWide(clipUtf16(text, N - 1));
  std::copy_n(wide.begin(), std::min(wide.size(), N - 1), field);
}

class ShellTrayHost final : public TrayHost {
 public:
  bool notify(DWORD message, const NotifyIconData& data) override {
    NOTIFYICONDATAW copy;  // the API takes it as writable
    std::memcpy(&copy, &data, sizeof copy);
    return Shell_NotifyIconW(message, &copy) != FALSE;
  }

  UINT trackMenu(HMENU menu, UINT flags, int x, int y, HWND owner) override {
    return static_cast<UINT>(TrackPopupMenu(menu, flags, x, y, 0, owner, nullptr));
  }
};

}  // namespace

TrayHost& shellTrayHost() {
  static ShellTrayHost host;
  return host;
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

std::unique_ptr<TrayIcon> TrayIcon::create(const TrayCallbacks& callbacks, TrayHost& host) {
  SetProcessDPIAware();
  HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = trayWndProc;
  windowClass.hInstance = module;
  windowClass.lpszClassName = kTrayWindowClass;
  RegisterClassExW(&windowClass);  // already registered by an earlier icon is fine
  HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, kTrayWindowClass, kProductNameWide.data(), 0, 0,
                                0, 0, 0, nullptr, nullptr, module, nullptr);
  if (window == nullptr) return nullptr;

  std::unique_ptr<TrayIcon> icon(new TrayIcon(host, callbacks));
  icon->m_window = window;
  icon->m_taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
  NotifyIconData& data = icon->m_data;
  data.cbSize = sizeof(NotifyIconData);
  data.hWnd = window;
  data.uID = 1;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  data.uCallbackMessage = kTrayCallbackMessage;
  std::tie(data.hIcon, icon->m_ownIcon) = loadTrayIcon();
  data.uVersion = NOTIFYICON_VERSION_4;
  icon->copyTip();  // the model's first, "Velkora Time Tracker"; not sent before add()
  g_current = icon.get();
  return icon;
}

TrayIcon::~TrayIcon() { close(); }

bool TrayIcon::add() {
  if (!notify(NIM_ADD)) return false;
  (void)notify(NIM_SETVERSION);
  m_added = true;
  return true;
}

void TrayIcon::show(TrayChange change) {
  // The tick asks every 5 s; the shell hears of the tooltip only when it changes.
  if (change.tip) {
    copyTip();
    if (m_added) (void)notify(NIM_MODIFY);
  }
  if (change.failure && m_added) {
    // A balloon, for this message only: the fields stay for the next NIM_MODIFY otherwise.
    NotifyIconData balloon = m_data;
    balloon.uFlags = NIF_INFO;
    copyText(balloon.szInfoTitle, kProductName);
    copyText(balloon.szInfo, m_model.failure());
    balloon.dwInfoFlags = NIIF_WARNING;
    (void)m_host.notify(NIM_MODIFY, balloon);
  }
}

void TrayIcon::copyTip() { copyText(m_data.szTip, m_model.tip()); }

std::vector<HWND> TrayIcon::appWindows() { return ::appWindows(m_model.browsers()); }

void TrayIcon::remove() {
  if (!m_added) return;
  (void)notify(NIM_DELETE);
  m_added = false;
}

void TrayIcon::close() {
  if (m_window == nullptr) return;
  remove();
  if (g_current == this) g_current = nullptr;
  DestroyWindow(m_window);
  m_window = nullptr;
  if (m_ownIcon) DestroyIcon(m_data.hIcon);
  m_ownIcon = false;
}

void TrayIcon::showMenu(int x, int y) {
  if (m_model.quitChosen()) return;  // the icon is on its way out: no menu
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return;
  for (const TrayMenuItem& item : m_model.menu('&')) {
    const UINT id = static_cast<UINT>(item.command);
    const std::wstring label = toWide(item.label);  // the model's labels hold no NUL
    switch (item.kind) {
      case TrayMenuItem::Kind::kStatus:
        AppendMenuW(menu, MF_GRAYED, id, label.c_str());
        break;
      case TrayMenuItem::Kind::kSeparator:
        AppendMenuW(menu, MF_SEPARATOR, id, nullptr);
        break;
      case TrayMenuItem::Kind::kCommand:
        AppendMenuW(menu, MF_STRING, id, label.c_str());
        break;
    }
    if (item.isDefault) SetMenuDefaultItem(menu, id, FALSE);
  }
  // The menu closes on a click elsewhere only when its owner is in front while it shows,
  // and the message posted after it lets the owner's thread notice it has closed.
  SetForegroundWindow(m_window);
  const UINT chosen = m_host.trackMenu(menu, kMenuFlags, x, y, m_window);
  PostMessageW(m_window, WM_NULL, 0, 0);
  DestroyMenu(menu);
  command(chosen, std::chrono::steady_clock::now());
}

bool TrayIcon::raiseAppWindow(TrackedBrowsers& browsers) {
  const auto windows = ::appWindows(browsers);
  if (windows.empty()) return false;
  // Posted, not sent: the window is another process's, which may not be answering.
  if (IsIconic(windows.front())) ShowWindowAsync(windows.front(), SW_RESTORE);
  SetForegroundWindow(windows.front());
  return true;
}

void TrayIcon::closeAppWindows(TrackedBrowsers& browsers) { ::closeAppWindows(browsers); }

bool TrayIcon::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kTrayCallbackMessage) {
    switch (LOWORD(lParam)) {
      case WM_CONTEXTMENU:
        // Signed: a monitor left of or above the primary one has negative coordinates.
        showMenu(static_cast<std::int16_t>(LOWORD(wParam)),
                 static_cast<std::int16_t>(HIWORD(wParam)));
        break;
      case WM_LBUTTONDBLCLK:
      case NIN_SELECT:
      case NIN_KEYSELECT:
        open(std::chrono::steady_clock::now());
        break;
      default:
        break;
    }
    return true;
  }
  if (message == WM_TIMER || message == kTipChangedMessage) {
    show(m_model.refresh(wallNanosNow()));
    return true;
  }
  if (message == WM_POWERBROADCAST) {
    if (wParam == PBT_APMRESUMEAUTOMATIC && m_woke) m_woke();
    return false;  // the answer to every power message is the default one
  }
  if (message == WM_CLOSE) {
    // Asked to end from outside (an installer, the session ending): the same end as Quit.
    m_model.choose(TrayCommand::kQuit, std::chrono::steady_clock::now());
    return true;
  }
  if (m_taskbarCreated != 0 && message == m_taskbarCreated) {
    // Explorer started again and lost the icon: put it back with the tooltip it has, unless
    // Quit took it away.
    if (m_model.quitChosen()) return true;
    m_added = false;
    add();
    return true;
  }
  return false;
}

LRESULT CALLBACK trayWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  TrayIcon* icon = g_current;
  if (icon != nullptr && window == icon->m_window && icon->handle(message, wParam, lParam)) {
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

bool runTray(const TrayCallbacks& callbacks, std::optional<Process>& firstWindow, TrayHost& host) {
  auto icon = TrayIcon::create(callbacks, host);
  if (icon == nullptr) return false;
  if (!icon->add()) return false;  // the icon's destructor closes it
  icon->track(std::move(firstWindow));
  firstWindow.reset();
  icon->onWake(callbacks.woke);
  // A new snapshot is told to the window thread by a posted message: it never waits.
  HWND window = icon->window();
  if (callbacks.watch) {
    callbacks.watch([window] { PostMessageW(window, kTipChangedMessage, 0, 0); });
  }
  PostMessageW(window, kTipChangedMessage, 0, 0);  // the first text at once
  SetTimer(window, kTickTimer, kTickMs, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (callbacks.watch) callbacks.watch(nullptr);
  return true;
}

bool runTray(const TrayCallbacks& callbacks, std::optional<Process>& firstWindow) {
  return runTray(callbacks, firstWindow, shellTrayHost());
}
