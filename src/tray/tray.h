#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/process.h"

struct TrayCallbacks {
  std::function<std::string(std::int64_t nowNanos)> tooltip;  // the tooltip text; never blocks
  std::function<std::optional<Process>()> relaunch;           // opens a new app window
};

// Shows the notification-area icon and runs its message loop on the calling thread (the
// main thread) until the user quits: then returns true, having taken `firstWindow` to track
// it. Returns false at once, leaving `firstWindow` alone, when no icon can be shown. On
// Linux there is no tray: it always returns false and the program waits on the window.
bool runTray(const TrayCallbacks& callbacks, std::optional<Process>& firstWindow);
