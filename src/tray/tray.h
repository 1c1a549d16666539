#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/process.h"

struct TrayCallbacks {
  using Tooltip = std::function<std::string(std::int64_t nowNanos)>;
  using Relaunch = std::function<std::optional<Process>()>;
  using Changed = std::function<void()>;
  using Watch = std::function<void(Changed changed)>;

  Tooltip tooltip;    // the tooltip text; never blocks
  Relaunch relaunch;  // opens a new app window
  // Has `changed` called, on any thread, whenever the tooltip's text may have changed
  // other than by the clock; none stops the calls. The tray watches from before its first
  // tooltip until it ends, and its `changed` never blocks.
  Watch watch;
  // Called on the tray's thread when the system says it woke from sleep, where the tray is
  // what hears it (Windows); must not block. The Linux program hears logind through its
  // NetworkWatch instead.
  Changed woke;
};

// Shows the tray icon (Windows: in the notification area; Linux: a status notifier item on
// the session bus) and runs its event loop on the calling thread (the main thread) until the
// user quits: then returns true, having taken `firstWindow` to track it. Returns false at
// once, leaving `firstWindow` alone, when no icon can be shown; the program then waits on the
// window.
bool runTray(const TrayCallbacks& callbacks, std::optional<Process>& firstWindow);
