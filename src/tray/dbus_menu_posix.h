#pragma once

// The tray's menu as a desktop panel reads it over D-Bus (com.canonical.dbusmenu): the status
// line (shown, not selectable, only when there is one), a separator, "Open Time Tracker" and
// "Quit". Used on the tray's thread only.

#include <systemd/sd-bus.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// Where the menu is served, which the status notifier item names as its Menu.
inline constexpr const char* kTrayMenuPath = "/MenuBar";

class DbusMenu {
 public:
  // The items' ids; 0 is the menu itself.
  enum Item : std::int32_t { kRoot = 0, kStatus = 1, kSeparator = 2, kOpen = 3, kQuit = 4 };

  struct Handlers {
    std::function<void()> aboutToShow;          // the panel is about to show the menu
    std::function<void(std::int32_t)> clicked;  // an item was chosen
  };

  using Value = std::variant<std::string, bool>;
  using Property = std::pair<std::string, Value>;

  explicit DbusMenu(Handlers handlers) : m_handlers(std::move(handlers)) {}
  ~DbusMenu();
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

  // Serves the menu on `bus` at kTrayMenuPath; false when it can't.
  bool publish(sd_bus* bus);

  // The status line, its access-key marks already doubled ("" for none). When it changed, the
  // menu's layout revision goes up and the panel is told; returns whether it changed.
  bool setStatus(std::string status);

  // The menu's items in order, the status line and its separator only when there is one.
  std::vector<Item> items() const;

 private:
  static int getLayout(sd_bus_message* call, void* self, sd_bus_error* error);
  static int getGroupProperties(sd_bus_message* call, void* self, sd_bus_error* error);
  static int getProperty(sd_bus_message* call, void* self, sd_bus_error* error);
  static int event(sd_bus_message* call, void* self, sd_bus_error* error);
  static int eventGroup(sd_bus_message* call, void* self, sd_bus_error* error);
  static int aboutToShow(sd_bus_message* call, void* self, sd_bus_error* error);
  static int aboutToShowGroup(sd_bus_message* call, void* self, sd_bus_error* error);
  static int menuProperty(sd_bus* bus, const char* path, const char* interface,
                          const char* property, sd_bus_message* reply, void* self,
                          sd_bus_error* error);

  bool known(std::int32_t id) const;
  // The item's properties as the panel reads them.
  std::vector<Property> properties(std::int32_t id) const;
  // Appends the item's properties as a{sv}, only those named when `names` is not empty.
  int appendProperties(sd_bus_message* message, std::int32_t id,
                       const std::vector<std::string>& names) const;
  // Appends the item as (ia{sv}av), its children down to `depth` levels (-1: all).
  int appendLayout(sd_bus_message* message, std::int32_t id, std::int32_t depth,
                   const std::vector<std::string>& names) const;
  void runClicked(std::int32_t id, const std::string& eventId);

  Handlers m_handlers;
  sd_bus* m_bus = nullptr;
  sd_bus_slot* m_slot = nullptr;
  std::string m_status;
  std::uint32_t m_revision = 1;
};
