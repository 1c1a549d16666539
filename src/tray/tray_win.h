#pragma once

// The notification-area icon on Windows: its hidden window, the icon, its tooltip and menu.
// Everything here runs on the thread that created the icon, which never waits.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "platform/process.h"
#include "tray/tray.h"
#include "tray/tray_model.h"

// NOTIFYICONDATAW, declared whole.
struct NotifyIconData {
  DWORD cbSize;
  HWND hWnd;
  UINT uID;
  UINT uFlags;
  UINT uCallbackMessage;
  HICON hIcon;
  WCHAR szTip[128];
  DWORD dwState;
  DWORD dwStateMask;
  WCHAR szInfo[256];
  UINT uVersion;
  WCHAR szInfoTitle[64];
  DWORD dwInfoFlags;
  GUID guidItem;
  HICON hBalloonIcon;
};
#if defined(_WIN64)
static_assert(sizeof(NotifyIconData) == 976);
static_assert(sizeof(WNDCLASSEXW) == 80);
#endif

inline constexpr UINT kTrayCallbackMessage = WM_APP + 1;
// Posted to the icon's window when the tooltip may have changed: it asks for the text again.
inline constexpr UINT kTipChangedMessage = WM_APP + 2;
inline constexpr const wchar_t* kTrayWindowClass = L"VelTimeTrackerTray";
inline constexpr UINT kOpenCommand = static_cast<UINT>(TrayCommand::kOpen);
inline constexpr UINT kQuitCommand = static_cast<UINT>(TrayCommand::kQuit);
inline constexpr UINT kStopCommand = static_cast<UINT>(TrayCommand::kStop);
inline constexpr UINT kContinueCommand = static_cast<UINT>(TrayCommand::kContinue);

// What the icon asks of the shell. The icon keeps the one it is given by reference.
class TrayHost {
 public:
  virtual ~TrayHost() = default;
  // Shell_NotifyIconW: true when the shell took the message.
  virtual bool notify(DWORD message, const NotifyIconData& data) = 0;
  // TrackPopupMenu with TPM_RETURNCMD among `flags`: shows `menu` at screen point (x, y)
  // for `owner` until the user chooses, and returns the command chosen, 0 for none.
  virtual UINT trackMenu(HMENU menu, UINT flags, int x, int y, HWND owner) = 0;
};

// The shell of this session.
TrayHost& shellTrayHost();

// The icon's face on Windows: it draws the TrayModel in the notification area and a popup
// menu, and hands the model the clicks.
class TrayIcon final : private TrayPlatform {
 public:
  // The hidden window and the icon, not yet shown, with the tooltip "Velkora Time Tracker";
  // none when the window can't be made. It becomes the current tray icon. Of the callbacks
  // it uses the snapshot, relaunch and act.
  static std::unique_ptr<TrayIcon> create(const TrayCallbacks& callbacks,
                                          TrayHost& host = shellTrayHost());
  ~TrayIcon() override;  // close()
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // Puts the icon in the notification area; false when the shell refused it.
  bool add();
  // Shows `snapshot`: sends the tooltip (its first 127 UTF-16 units) only when it changed
  // and the icon is shown, and a balloon for a new failure.
  void set(TraySnapshot snapshot) { show(m_model.set(std::move(snapshot))); }
  // Removes the icon, the window and an owned icon image; no longer the current icon.
  void close();

  // The context menu at screen point (x, y), and what the user chose in it.
  void showMenu(int x, int y);
  // The menu's command `id` (TrayModel::choose): kOpenCommand opens, even right after
  // another open; kQuitCommand removes the icon, closes our app windows and ends the message
  // loop; kStopCommand and kContinueCommand start those; anything else does nothing.
  void command(UINT id, SteadyTime now) { m_model.choose(static_cast<TrayCommand>(id), now); }
  // Brings the first app window forward, or opens a new one; nothing within 2 s of the last.
  void open(SteadyTime now) { m_model.open(now); }
  // Counts `process` among this program's browsers until it ends.
  void track(std::optional<Process> process) { m_model.track(std::move(process)); }
  // Calls `woke` when the system says it has resumed from sleep (WM_POWERBROADCAST, which a
  // hidden top-level window hears and a message-only one would not).
  void onWake(std::function<void()> woke) { m_woke = std::move(woke); }

  // The visible app windows of the browsers the icon opened, front first.
  std::vector<HWND> appWindows();
  // The hidden window; null once closed.
  HWND window() const { return m_window; }
  // What the icon sends the shell.
  const NotifyIconData& notifyData() const { return m_data; }
  // Whether the icon image is ours to destroy (made from the embedded image).
  bool ownsIconImage() const { return m_ownIcon; }
  // Whether the icon is in the notification area.
  bool shown() const { return m_added; }
  // The tooltip as last set, whole.
  const std::string& tip() const { return m_model.tip(); }
  // The message the shell broadcasts when the taskbar has been made again.
  UINT taskbarCreatedMessage() const { return m_taskbarCreated; }

 private:
  friend LRESULT CALLBACK trayWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  TrayIcon(TrayHost& host, const TrayCallbacks& callbacks)
      : m_host(host), m_model(callbacks, *this) {}
  // A message to the hidden window: true when the icon handled it.
  bool handle(UINT message, WPARAM wParam, LPARAM lParam);
  bool notify(DWORD message) { return m_host.notify(message, m_data); }
  // Tells the shell what changed: the tooltip, and a failure as a balloon (the menu is built
  // afresh each time it shows).
  void show(TrayChange change);
  // Puts the model's tooltip in `m_data`, cut to what the field holds.
  void copyTip();
  void remove();

  // TrayPlatform
  bool raiseAppWindow(TrackedBrowsers& browsers) override;
  void removeIcon() override { remove(); }
  void closeAppWindows(TrackedBrowsers& browsers) override;
  void endLoop() override { PostQuitMessage(0); }

  TrayHost& m_host;
  HWND m_window = nullptr;
  NotifyIconData m_data{};
  bool m_ownIcon = false;
  bool m_added = false;
  UINT m_taskbarCreated = 0;
  std::function<void()> m_woke;
  TrayModel m_model;
};

// runTray with the shell given: tests pass one that records what the icon sends.
bool runTray(const TrayCallbacks& callbacks, std::optional<Process>& firstWindow, TrayHost& host);

// The window procedure of the icon's hidden window.
LRESULT CALLBACK trayWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The icon image for the notification area at the small-icon size, and whether it is ours to
// destroy (the stock application icon is not).
std::pair<HICON, bool> loadTrayIcon();
