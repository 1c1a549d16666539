#include "tray/tray_model.h"

#include <algorithm>
#include <utility>

#include "common/product.h"
#include "common/text.h"

namespace {

using Kind = TrayMenuItem::Kind;

// The status a tooltip tells, as it is written there: what follows the prefix; "" for none.
std::string_view statusOf(std::string_view tooltip) {
  if (!tooltip.starts_with(kProductPrefix)) return "";
  const std::string_view status = tooltip.substr(kProductPrefix.size());
  return status.find('\0') == std::string_view::npos ? status : "";
}

bool waiting(const TraySnapshot& shown) { return shown.timer != nullptr && shown.timer->waiting; }

// Whether a new timer command may be offered: none waits, none chosen here is under way.
bool mayCommand(const TraySnapshot& shown) {
  return shown.timer != nullptr && !shown.timer->waiting && !shown.busy;
}

// An item's label for a snapshot; none when the item is not shown.
using Label = std::optional<std::string> (*)(const TraySnapshot& shown);

// The menu's items in order. An item's id stays the same whichever items are shown.
struct MenuEntry {
  Kind kind;
  std::int32_t id;
  Label label;
  TrayCommand command = TrayCommand::kNone;
  bool isDefault = false;
};
constexpr MenuEntry kMenu[] = {
    {.kind = Kind::kStatus,
     .id = 1,
     .label = [](const TraySnapshot& shown) -> std::optional<std::string> {
       const std::string_view status = statusOf(shown.tip);
       if (status.empty()) return std::nullopt;
       return std::string(status);
     }},
    {.kind = Kind::kStatus,
     .id = 5,
     .label = [](const TraySnapshot& shown) -> std::optional<std::string> {
       if (!waiting(shown)) return std::nullopt;
       return std::string(kWaitingLine);
     }},
    {.kind = Kind::kSeparator,
     .id = 2,
     .label = [](const TraySnapshot& shown) -> std::optional<std::string> {
       if (statusOf(shown.tip).empty() && !waiting(shown)) return std::nullopt;
       return "";
     }},
    {.kind = Kind::kCommand,
     .id = 6,
     .label = [](const TraySnapshot& shown) -> std::optional<std::string> {
       // The session is known once the service has named it (not yet just after a start).
       if (!mayCommand(shown) || shown.timer->state != TrayState::kRunning ||
           shown.timer->sessionId.empty()) {
         return std::nullopt;
       }
       return "Stop timer";
     },
     .command = TrayCommand::kStop},
    {.kind = Kind::kCommand,
     .id = 7,
     .label = [](const TraySnapshot& shown) -> std::optional<std::string> {
       if (!mayCommand(shown) || shown.timer->state != TrayState::kIdle ||
           !shown.timer->recent.has_value()) {
         return std::nullopt;
       }
       std::string work = oneLine(shown.timer->recent->label);
       return "Continue: " + clipUtf16(work.empty() ? "Timer" : work, kContinueLabelUnits);
     },
     .command = TrayCommand::kContinue},
    {.kind = Kind::kCommand,
     .id = 3,
     .label = [](const TraySnapshot&) -> std::optional<std::string> { return "Open Time Tracker"; },
     .command = TrayCommand::kOpen,
     .isDefault = true},
    {.kind = Kind::kCommand,
     .id = 4,
     .label = [](const TraySnapshot&) -> std::optional<std::string> { return "Quit"; },
     .command = TrayCommand::kQuit},
};

// `label` with every `accessKeyMark` doubled.
std::string escapeAccessKeys(std::string_view label, char accessKeyMark) {
  std::string shown;
  for (const char c : label) {
    shown += c;
    if (c == accessKeyMark) shown += accessKeyMark;
  }
  return shown;
}

}  // namespace

std::string menuStatus(std::string_view tooltip, char accessKeyMark) {
  return escapeAccessKeys(statusOf(tooltip), accessKeyMark);
}

TrayModel::TrayModel(const TrayCallbacks& callbacks, TrayPlatform& platform)
    : m_snapshot(callbacks.snapshot),
      m_relaunch(callbacks.relaunch),
      m_act(callbacks.act),
      m_platform(platform) {}

TrayChange TrayModel::set(TraySnapshot snapshot) {
  const std::vector<TrayMenuItem> before = menu('&');
  const std::uint64_t failuresBefore = m_shown.failures;
  const bool tipChanged = snapshot.tip != m_shown.tip;
  m_shown = std::move(snapshot);
  const std::vector<TrayMenuItem> after = menu('&');
  TrayChange change{.tip = tipChanged, .failure = m_shown.failures > failuresBefore};
  if (!std::ranges::equal(before, after, {}, &TrayMenuItem::id, &TrayMenuItem::id)) {
    change.menu = TrayChange::Menu::kItems;
  } else if (before != after) {
    change.menu = TrayChange::Menu::kLabels;
  }
  return change;
}

TrayChange TrayModel::refresh(std::int64_t wallNanos) {
  if (!m_snapshot) return {};
  return set(m_snapshot(wallNanos));
}

std::vector<TrayMenuItem> TrayModel::menu(char accessKeyMark) const {
  std::vector<TrayMenuItem> items;
  for (const MenuEntry& entry : kMenu) {
    const std::optional<std::string> label = entry.label(m_shown);
    if (!label.has_value()) continue;
    items.push_back({.kind = entry.kind,
                     .id = entry.id,
                     .command = entry.command,
                     .label = escapeAccessKeys(*label, accessKeyMark),
                     .isDefault = entry.isDefault});
  }
  return items;
}

bool TrayModel::offers(TrayCommand command) const {
  return std::ranges::any_of(kMenu, [&](const MenuEntry& entry) {
    return entry.command == command && entry.label(m_shown).has_value();
  });
}

void TrayModel::open(SteadyTime now) {
  if (m_quit) return;
  if (m_lastOpen.has_value() && now - *m_lastOpen < kOpenGap) return;
  // Set before anything else, so also when nothing is found or started.
  m_lastOpen = now;
  m_browsers.forgetEnded();
  if (m_browsers.size() > 0 && m_platform.raiseAppWindow(m_browsers)) return;
  // None of ours can be seen. (On Wayland no program sees another's windows: a browser of
  // ours that still runs then opens a second window, in front.)
  if (m_relaunch) track(m_relaunch());
}

void TrayModel::choose(TrayCommand command, SteadyTime now) {
  if (m_quit) return;
  switch (command) {
    case TrayCommand::kOpen:
      m_lastOpen.reset();  // the menu's Open always acts
      open(now);
      return;
    case TrayCommand::kQuit:
      m_quit = true;
      m_platform.removeIcon();
      m_platform.closeAppWindows(m_browsers);
      m_platform.endLoop();
      return;
    case TrayCommand::kStop:
    case TrayCommand::kContinue:
      // A menu shown before the snapshot changed may offer what is no longer there.
      if (m_act && offers(command)) m_act(command, m_shown);
      return;
    case TrayCommand::kNone:
      return;
  }
}
