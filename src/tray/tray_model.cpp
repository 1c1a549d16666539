#include "tray/tray_model.h"

#include <utility>

#include "common/product.h"

namespace {

using Kind = TrayMenuItem::Kind;

// The menu's items in order. An item's id stays the same whichever items are shown.
struct MenuEntry {
  Kind kind;
  std::int32_t id;
  TrayCommand command = TrayCommand::kNone;
  std::string_view label = {};
  bool isDefault = false;
};
constexpr MenuEntry kMenu[] = {
    {.kind = Kind::kStatus, .id = 1},
    {.kind = Kind::kSeparator, .id = 2},
    {.kind = Kind::kCommand,
     .id = 3,
     .command = TrayCommand::kOpen,
     .label = "Open Time Tracker",
     .isDefault = true},
    {.kind = Kind::kCommand, .id = 4, .command = TrayCommand::kQuit, .label = "Quit"},
};

// The status a tooltip tells, as it is written there: what follows the prefix; "" for none.
std::string_view statusOf(std::string_view tooltip) {
  if (!tooltip.starts_with(kProductPrefix)) return "";
  const std::string_view status = tooltip.substr(kProductPrefix.size());
  return status.find('\0') == std::string_view::npos ? status : "";
}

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

TrayModel::TrayModel(TrayCallbacks::Tooltip tooltip, TrayCallbacks::Relaunch relaunch,
                     TrayPlatform& platform)
    : m_tooltip(std::move(tooltip)),
      m_relaunch(std::move(relaunch)),
      m_platform(platform),
      m_tip(kProductName) {}

TrayChange TrayModel::setTip(std::string text) {
  if (text == m_tip) return {};
  const std::string before = std::exchange(m_tip, std::move(text));
  const std::string_view statusBefore = statusOf(before);
  const std::string_view status = statusOf(m_tip);
  TrayChange change{.tip = true};
  if (status.empty() != statusBefore.empty()) {
    change.menu = TrayChange::Menu::kItems;
  } else if (status != statusBefore) {
    change.menu = TrayChange::Menu::kLabels;
  }
  return change;
}

TrayChange TrayModel::refresh(std::int64_t wallNanos) {
  if (!m_tooltip) return {};
  return setTip(m_tooltip(wallNanos));
}

std::vector<TrayMenuItem> TrayModel::menu(char accessKeyMark) const {
  const std::string status = menuStatus(m_tip, accessKeyMark);
  std::vector<TrayMenuItem> items;
  for (const MenuEntry& entry : kMenu) {
    // The status line, and the separator under it, only when there is a status.
    if (entry.kind != Kind::kCommand && status.empty()) continue;
    items.push_back({.kind = entry.kind,
                     .id = entry.id,
                     .command = entry.command,
                     .label = entry.kind == Kind::kStatus
                                  ? status
                                  : escapeAccessKeys(entry.label, accessKeyMark),
                     .isDefault = entry.isDefault});
  }
  return items;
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
    case TrayCommand::kNone:
      return;
  }
}
