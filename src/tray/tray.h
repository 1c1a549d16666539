#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/product.h"
#include "controller/timer_status.h"
#include "platform/process.h"

// What a menu item does when chosen. The values are the command ids of the Windows menu.
enum class TrayCommand : std::uint32_t {
  kNone = 0,
  kOpen = 1,
  kQuit = 2,
  kStop = 3,
  kContinue = 4
};

// Everything the tray shows and offers, at one moment, as one value.
struct TraySnapshot {
  std::string tip{kProductName};             // the tooltip's text
  std::shared_ptr<const TimerStatus> timer;  // what the tray knows of the timer; none yet
  bool busy = false;                         // a command chosen in the tray is under way
  std::uint64_t failures = 0;                // how many commands chosen in the tray failed
  std::string failure;                       // the last one's error text, for the user
};

struct TrayCallbacks {
  using Snapshot = std::function<TraySnapshot(std::int64_t nowNanos)>;
  using Relaunch = std::function<std::optional<Process>()>;
  using Changed = std::function<void()>;
  using Watch = std::function<void(Changed changed)>;
  using Act = std::function<void(TrayCommand command, const TraySnapshot& shown)>;

  Snapshot snapshot;  // what to show now; never blocks
  Relaunch relaunch;  // opens a new app window
  // Has `changed` called, on any thread, whenever the snapshot may have changed other than
  // by the clock; none stops the calls. The tray watches from before its first snapshot
  // until it ends, and its `changed` never blocks.
  Watch watch;
  // Called on the tray's thread when the system says it woke from sleep, where the tray is
  // what hears it (Windows); must not block. The Linux program hears logind through its
  // NetworkWatch instead.
  Changed woke;
  // Starts `command` (kStop or kContinue), chosen in a menu drawn from `shown`, and returns
  // at once: the snapshot says it is under way, and how it ended.
  Act act;
};

// Shows the tray icon (Windows: in the notification area; Linux: a status notifier item on
// the session bus) and runs its event loop on the calling thread (the main thread) until the
// user quits: then returns true, having taken `firstWindow` to track it. Returns false at
// once, leaving `firstWindow` alone, when no icon can be shown; the program then waits on the
// window.
bool runTray(const TrayCallbacks& callbacks, std::optional<Process>& firstWindow);
