#pragma once

// What the tray icon shows and does, the same on every platform: the tooltip, the menu's
// items and labels drawn from the snapshot, what changed that the shell must be told, the
// open guard, and what each command does. The faces (tray_win for the Windows notification area,
// tray_posix for a Linux status notifier) draw it and forward the user's clicks; the model acts on
// the desktop only through the TrayPlatform its face gives it. Used on the tray's thread only;
// nothing here waits.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "platform/process.h"
#include "tray/tracked_browsers.h"
#include "tray/tray.h"

struct TrayMenuItem {
  enum class Kind : std::uint8_t { kStatus, kSeparator, kCommand };

  Kind kind;
  std::int32_t id;         // unique in the menu, never 0 (a D-Bus menu's item id)
  TrayCommand command;     // kNone unless kind is kCommand
  std::string label;       // "" for a separator
  bool isDefault = false;  // what activating the icon does too (bold in a Windows menu)
  bool operator==(const TrayMenuItem&) const = default;
};

// What a new snapshot changed among the things a shell shows.
struct TrayChange {
  enum class Menu : std::uint8_t {
    kSame,
    kLabels,  // the same items, a label changed
    kItems,   // items came or went
  };
  bool tip = false;  // the tooltip's text
  Menu menu = Menu::kSame;
  bool failure = false;  // a command chosen in the tray failed: its text is to be told
  bool operator==(const TrayChange&) const = default;
};

// What the model asks of the desktop; each face provides one.
class TrayPlatform {
 public:
  virtual ~TrayPlatform() = default;
  // Brings forward an app window of one of `browsers`, which are running (restoring it when
  // minimised); false when none of them shows one.
  virtual bool raiseAppWindow(TrackedBrowsers& browsers) = 0;
  // Quit, in this order: takes the icon away at once, asks the app windows of `browsers` to
  // close (not waiting for them), and has the tray's loop end.
  virtual void removeIcon() = 0;
  virtual void closeAppWindows(TrackedBrowsers& browsers) = 0;
  virtual void endLoop() = 0;
};

// The menu's status line for a tooltip: what follows "Velkora Time Tracker: ", with every
// `accessKeyMark` doubled so the menu shows it instead of taking it for an access key ('&'
// in a Windows menu, '_' in a D-Bus menu); "" for any other tooltip (the bare "Velkora Time
// Tracker" included) and for one holding a NUL, which no menu can show.
std::string menuStatus(std::string_view tooltip, char accessKeyMark);

// The menu's line while a timer command waits to reach the service.
inline constexpr std::string_view kWaitingLine =
    "Your last timer action has not reached Velkora yet.";
// What "Continue: " is followed by at most, in UTF-16 units: the menu is no wider than the
// status line of a running timer.
inline constexpr std::size_t kContinueLabelUnits = 94;

class TrayModel {
 public:
  // An open within this long of the last one that went ahead does nothing: the two halves of
  // a double click open one window.
  static constexpr auto kOpenGap = std::chrono::seconds(2);

  // Shows an empty snapshot (the tooltip "Velkora Time Tracker") until refresh() or set()
  // give another. Uses the callbacks' snapshot, relaunch and act.
  TrayModel(const TrayCallbacks& callbacks, TrayPlatform& platform);
  TrayModel(const TrayModel&) = delete;  // it belongs to its face
  TrayModel& operator=(const TrayModel&) = delete;

  // The tooltip as last set, whole.
  const std::string& tip() const { return m_shown.tip; }
  // The last failure of a command chosen in the tray, for the user.
  const std::string& failure() const { return m_shown.failure; }
  // Takes `snapshot` as what to show and says what the shell must be told of.
  TrayChange set(TraySnapshot snapshot);
  // set() with the snapshot function's for `wallNanos`; nothing changes without one.
  TrayChange refresh(std::int64_t wallNanos);

  // The menu as it is now, every label with `accessKeyMark` doubled (see menuStatus):
  // - the status line (shown, not selectable) when the tooltip has a status, and below it,
  //   while a timer command waits to reach the service, kWaitingLine; a separator under them;
  // - "Stop timer" while a timer runs, or "Continue: " and the most recent work while none
  //   runs, neither while a command waits or one chosen here is under way;
  // - "Open Time Tracker" (the default) and "Quit".
  std::vector<TrayMenuItem> menu(char accessKeyMark) const;

  // The icon was activated (clicked, double-clicked or chosen by keyboard): brings an app
  // window of a browser of ours that still runs forward, or opens a new one and tracks its
  // browser. Nothing within kOpenGap of the last open that went ahead, nor once Quit was
  // chosen.
  void open(SteadyTime now);
  // Carries out a menu choice: kOpen opens even right after another open; kQuit ends the
  // tray and closes our app windows; kStop and kContinue hand the command to the act callback
  // with the snapshot shown, when the menu offers it; anything else (a dismissed menu) does
  // nothing. Nothing once Quit was chosen: later clicks of the same gesture count for nothing.
  void choose(TrayCommand command, SteadyTime now);

  // Counts `process` among this program's browsers until it ends.
  void track(std::optional<Process> process) { m_browsers.track(std::move(process)); }
  TrackedBrowsers& browsers() { return m_browsers; }
  bool quitChosen() const { return m_quit; }

 private:
  // Whether the menu offers `command` now.
  bool offers(TrayCommand command) const;

  TrayCallbacks::Snapshot m_snapshot;
  TrayCallbacks::Relaunch m_relaunch;
  TrayCallbacks::Act m_act;
  TrayPlatform& m_platform;
  TraySnapshot m_shown;
  std::optional<SteadyTime> m_lastOpen;
  TrackedBrowsers m_browsers;
  bool m_quit = false;
};
