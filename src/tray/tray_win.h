#pragma once

// The notification-area icon on Windows: its hidden window, the icon, the menu and the app
// windows it opens, focuses and closes. Everything here runs on the thread that created the
// icon, but `browsers`, which the tasks waiting for browser processes also touch.

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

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
inline constexpr const wchar_t* kTrayWindowClass = L"VelTimeTrackerTray";

using SteadyTime = std::chrono::steady_clock::time_point;

class TrayIcon {
 public:
  using Tooltip = std::function<std::string(std::int64_t nowNanos)>;
  using Launch = std::function<std::optional<Process>()>;

  // The hidden window and the icon, not yet shown, with the tooltip "Velkora Time Tracker";
  // none when the window can't be made. It becomes the current tray icon.
  static std::unique_ptr<TrayIcon> create(Tooltip tooltip, Launch launch);
  ~TrayIcon();  // close()
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // Puts the icon in the notification area; false when the shell refused it.
  bool add();
  // Sets the tooltip (its first 127 UTF-16 units); sends it only when it changed and the
  // icon is shown.
  void setTip(const std::string& text);
  // Removes the icon, the window and an owned icon image; no longer the current icon.
  void close();

  // The context menu at screen point (x, y), and what the user chose in it.
  void showMenu(int x, int y);
  // 1: Open Time Tracker (even right after another open); 2: Quit; anything else: nothing.
  void command(UINT id, SteadyTime now);
  // Brings the first app window forward, or opens a new one; nothing within 2 s of the last.
  void open(SteadyTime now);
  // Counts `process` among this program's browsers until it ends.
  void track(std::optional<Process> process);
  // The visible top-level windows of our browsers whose title is the page's, front first.
  std::vector<HWND> appWindows();

  HWND hwnd = nullptr;
  NotifyIconData data{};
  bool ownIcon = false;
  bool added = false;
  std::string tip;
  Tooltip tooltip;
  Launch launch;
  std::optional<SteadyTime> lastOpen;
  UINT taskbarCreated = 0;

 private:
  TrayIcon() = default;
  bool tracked(DWORD processId);

  // Shared with the tasks that wait for browser processes, which may outlive the icon.
  struct Browsers {
    std::mutex mu;
    std::set<DWORD> ids;
  };
  std::shared_ptr<Browsers> m_browsers = std::make_shared<Browsers>();
};

// The window procedure of the icon's hidden window.
LRESULT CALLBACK trayWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// A NUL-terminated UTF-16 copy of `text`; none when it holds a NUL character.
std::optional<std::wstring> utf16Ptr(std::string_view text);

// The icon image for the notification area at the small-icon size, and whether it is ours to
// destroy (the stock application icon is not).
std::pair<HICON, bool> loadTrayIcon();
