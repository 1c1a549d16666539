#pragma once

// The tray on Linux: a status notifier item (org.kde.StatusNotifierItem at /StatusNotifierItem)
// and its menu (com.canonical.dbusmenu at /MenuBar), registered with the desktop's
// org.kde.StatusNotifierWatcher, as KDE Plasma, Xfce, Cinnamon, MATE, LXQt, Budgie and GNOME
// with the AppIndicator extension show them. It runs on the thread that calls runTray, with
// an sd-bus connection and event loop of its own; nothing of it is shared with other threads.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "platform/process.h"
#include "tray/tray.h"

inline constexpr const char* kTrayItemPath = "/StatusNotifierItem";

// Brings forward an app window of one of these browsers; false when none can be seen.
using RaiseWindow = std::function<bool(std::span<const std::uint32_t> processIds)>;

struct TraySettings {
  std::string busAddress;                // "" for the session bus
  std::chrono::milliseconds tick{5000};  // how often the tooltip is asked for
  RaiseWindow raise;                     // none: the X11 window manager's (x11_windows)
};

// runTray on the bus and with the desktop given: tests pass a private bus and their own.
// False at once when there is no bus or no watcher, or the watcher refuses the item; also
// false, later, when the bus goes away under it, so that the program goes on waiting for its
// window instead of ending.
bool runTray(const TrayCallbacks& callbacks, std::optional<Process>& firstWindow,
             const TraySettings& settings);
