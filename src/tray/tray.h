#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/process.h"

struct TrayCallbacks {
  std::function<std::string(std::int64_t nowNanos)> tooltip;  // the tooltip text
  std::function<std::optional<Process>()> relaunch;           // opens a new app window
};

// Shows the notification-area icon and runs its message loop on the calling thread until
// the user quits: then returns true. Returns false at once when no icon can be shown.
// There is no tray icon yet, so it always returns false and the program waits on the window.
bool runTray(const TrayCallbacks& callbacks, std::optional<Process>& firstWindow);
