#pragma once

// The tray's menu as a desktop panel reads it over D-Bus (com.canonical.dbusmenu): the items
// of the TrayModel, each by its id. Used on the tray's thread only.

#include <systemd/sd-bus.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tray/tray_model.h"

// Where the menu is served, which the status notifier item names as its Menu.
inline constexpr const char* kTrayMenuPath = "/MenuBar";

class DbusMenu {
 public:
  // The id of the menu itself; its items have the ids the model gives them.
  static constexpr std::int32_t kRoot = 0;

  struct Handlers {
    std::function<void()> aboutToShow;         // the panel is about to show the menu
    std::function<void(TrayCommand)> clicked;  // an item was chosen
  };

  using Value = std::variant<std::string, bool>;
  using Property = std::pair<std::string, Value>;

  // The menu of `model`, which outlives it.
  DbusMenu(const TrayModel& model, Handlers handlers)
      : m_model(model), m_handlers(std::move(handlers)) {}
  ~DbusMenu();
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

  // Serves the menu on `bus` at kTrayMenuPath; false when it can't.
  bool publish(sd_bus* bus);

  // The model's menu changed as `change` says: the layout's revision goes up and the panel
  // is told, of the labels that changed or of the whole layout.
  void changed(TrayChange::Menu change);

  // The menu's items in order, access keys marked as D-Bus menus mark them.
  std::vector<TrayMenuItem> items() const { return m_model.menu('_'); }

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

  // The item of that id among those shown; none for another id (the root's included).
  std::optional<TrayMenuItem> item(std::int32_t id) const;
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

  const TrayModel& m_model;
  Handlers m_handlers;
  sd_bus* m_bus = nullptr;
  sd_bus_slot* m_slot = nullptr;
  std::uint32_t m_revision = 1;
  std::vector<TrayMenuItem> m_told;  // the items as the panel was last told of them
};
