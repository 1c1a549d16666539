/*
 * Answers a desktop panel's D-Bus calls about the tray menu and signals the panel when the menu
 * changes. Answers are built from the model's items at the time of the call; m_told is kept only
 * to find which labels moved. publish() registers the handlers with the object as their user data,
 * and changed() raises the revision that getLayout() reports and the about-to-show handlers
 * compare. Clicks arrive through event() or eventGroup(), which reply first and then hand the
 * command to the clicked handler. Code that builds a message carries one result `r` along, so
 * after a failure the later steps are skipped.
 */
#include "tray/dbus_menu_posix.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "tray/bus_posix.h"

namespace {

constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

// Sends the reply built in `reply`, or the error `r` when building it failed.
int sendReply(sd_bus_message* reply, int r) {
  // A negative result returned from a method handler makes sd-bus answer the caller with that
  // error.
  if (r < 0) return r;
  // With no bus given, sd-bus sends on the connection the message was created for.
  return sd_bus_send(nullptr, reply, nullptr);
}

}  // namespace

// Releasing the slot unregisters the object, so sd-bus can't call a handler with a dangling
// `self`. A null slot, when publish() never succeeded, is accepted.
DbusMenu::~DbusMenu() { sd_bus_slot_unref(m_slot); }

bool DbusMenu::publish(sd_bus* bus) {
  // Static because sd-bus keeps pointing at the table after publish() returns.
  static const sd_bus_vtable kVtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_PROPERTY("Version", "u", menuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("TextDirection", "s", menuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("Status", "s", menuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("IconThemePath", "as", menuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", getLayout, 0),
      SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", getGroupProperties, 0),
      SD_BUS_METHOD("GetProperty", "is", "v", getProperty, 0),
      SD_BUS_METHOD("Event", "isvu", "", event, 0),
      SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", eventGroup, 0),
      SD_BUS_METHOD("AboutToShow", "i", "b", aboutToShow, 0),
      SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", aboutToShowGroup, 0),
      SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
      SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
      SD_BUS_SIGNAL("ItemActivationRequested", "iu", 0),
      SD_BUS_VTABLE_END};
  m_bus = bus;
  // The baseline for the first changed(): without it every label would count as new.
  m_told = items();
  return sd_bus_add_object_vtable(bus, &m_slot, kTrayMenuPath, kMenuInterface, kVtable, this) >= 0;
}

void DbusMenu::changed(TrayChange::Menu change) {
  if (change == TrayChange::Menu::kSame) return;
  // Raised even with no bus, and for label changes too: aboutToShow() and aboutToShowGroup()
  // detect a change by this number alone.
  ++m_revision;
  const std::vector<TrayMenuItem> before = std::exchange(m_told, items());
  if (m_bus == nullptr) return;
  if (change == TrayChange::Menu::kItems) {
    (void)sd_bus_emit_signal(m_bus, kTrayMenuPath, kMenuInterface, "LayoutUpdated", "ui",
                             m_revision, kRoot);
    return;
  }
  // Only labels moved: panels update them in place.
  sd_bus_message* signal = nullptr;
  // The signal carries two arrays: items with updated properties, then items with removed ones.
  if (sd_bus_message_new_signal(m_bus, &signal, kTrayMenuPath, kMenuInterface,
                                "ItemsPropertiesUpdated") < 0) {
    return;
  }
  const BusMessagePtr owned(signal);
  int r = sd_bus_message_open_container(signal, 'a', "(ia{sv})");
  for (std::size_t i = 0; i < m_told.size(); ++i) {
    const TrayMenuItem& item = m_told[i];
    // Comparing by position works because a label change leaves the same ids in the same order.
    // With items 1, 2, 3, 4 and a new status text, only index 0 differs, so only item 1 is sent.
    if (i < before.size() && before[i].label == item.label) continue;
    if (r >= 0) r = sd_bus_message_open_container(signal, 'r', "ia{sv}");
    if (r >= 0) r = sd_bus_message_append(signal, "i", item.id);
    if (r >= 0) r = appendProperties(signal, item.id, {"label"});
    if (r >= 0) r = sd_bus_message_close_container(signal);
  }
  if (r >= 0) r = sd_bus_message_close_container(signal);
  // The count 0 writes an empty second array: no property was removed, yet the signature requires
  // the array.
  if (r >= 0) r = sd_bus_message_append(signal, "a(ias)", 0);
  if (r >= 0) (void)sd_bus_send(m_bus, signal, nullptr);
}

// items() returns a fresh list, so the match can be moved out of it. The root is never found here,
// as no item has the id 0.
std::optional<TrayMenuItem> DbusMenu::item(std::int32_t id) const {
  for (TrayMenuItem& item : items()) {
    if (item.id == id) return std::move(item);
  }
  return std::nullopt;
}

bool DbusMenu::known(std::int32_t id) const { return id == kRoot || item(id).has_value(); }

// Properties left out stand at the protocol's defaults, so a command doesn't say that it is
// enabled. An unknown id gives an empty list, as no item would; callers that must tell the
// difference ask known().
std::vector<DbusMenu::Property> DbusMenu::properties(std::int32_t id) const {
  if (id == kRoot) return {{"children-display", "submenu"}};
  const auto found = item(id);
  if (!found.has_value()) return {};
  switch (found->kind) {
    case TrayMenuItem::Kind::kStatus:
      return {{"label", found->label}, {"enabled", false}};
    case TrayMenuItem::Kind::kSeparator:
      return {{"type", "separator"}};
    case TrayMenuItem::Kind::kCommand:
      return {{"label", found->label}};
  }
  return {};
}

namespace {

int appendVariant(sd_bus_message* message, const DbusMenu::Value& value) {
  if (const auto* text = std::get_if<std::string>(&value)) {
    return sd_bus_message_append(message, "v", "s", text->c_str());
  }
  // D-Bus booleans are passed to sd-bus as an int.
  return sd_bus_message_append(message, "v", "b", std::get<bool>(value) ? 1 : 0);
}

}  // namespace

int DbusMenu::appendProperties(sd_bus_message* message, std::int32_t id,
                               const std::vector<std::string>& names) const {
  // Opened before any filtering, so an item with no matching property still gets a valid, empty
  // array.
  int r = sd_bus_message_open_container(message, 'a', "{sv}");
  for (const auto& [name, value] : properties(id)) {
    if (!names.empty() && std::ranges::find(names, name) == names.end()) continue;
    if (r >= 0) r = sd_bus_message_open_container(message, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(message, "s", name.c_str());
    if (r >= 0) r = appendVariant(message, value);
    if (r >= 0) r = sd_bus_message_close_container(message);
  }
  if (r < 0) return r;
  return sd_bus_message_close_container(message);
}

// Calls itself for the children. Depth 0 on the root gives the root with an empty child array;
// depth 1 gives `below` = 0, so the items are listed and stop there.
int DbusMenu::appendLayout(sd_bus_message* message, std::int32_t id, std::int32_t depth,
                           const std::vector<std::string>& names) const {
  int r = sd_bus_message_open_container(message, 'r', "ia{sv}av");
  if (r >= 0) r = sd_bus_message_append(message, "i", id);
  if (r >= 0) r = appendProperties(message, id, names);
  if (r >= 0) r = sd_bus_message_open_container(message, 'a', "v");
  // Only the root has children; this also ends the recursion when a negative depth is passed down
  // unchanged.
  if (id == kRoot && depth != 0) {
    // A negative depth asks for every level, whatever its value (INT32_MIN too).
    const std::int32_t below = depth < 0 ? depth : depth - 1;
    for (const TrayMenuItem& child : items()) {
      // The children's array holds variants, so each child's structure is wrapped in one.
      if (r >= 0) r = sd_bus_message_open_container(message, 'v', "(ia{sv}av)");
      if (r >= 0) r = appendLayout(message, child.id, below, names);
      if (r >= 0) r = sd_bus_message_close_container(message);
    }
  }
  // Closes the children's array, then the item's structure, in the reverse order of opening.
  if (r >= 0) r = sd_bus_message_close_container(message);
  if (r >= 0) r = sd_bus_message_close_container(message);
  return r;
}

int DbusMenu::getLayout(sd_bus_message* call, void* self, sd_bus_error* error) {
  const auto& menu = *static_cast<DbusMenu*>(self);
  std::int32_t parent = 0;
  std::int32_t depth = 0;
  std::vector<std::string> names;
  int r = sd_bus_message_read(call, "ii", &parent, &depth);
  if (r >= 0) r = readStrings(call, names);
  if (r < 0) return r;
  // Checked before a reply is created, so an unknown parent gets an error instead of an empty
  // layout.
  if (!menu.known(parent))
    return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "No item %d.", parent);
  sd_bus_message* reply = nullptr;
  r = sd_bus_message_new_method_return(call, &reply);
  if (r < 0) return r;
  const BusMessagePtr owned(reply);
  r = sd_bus_message_append(reply, "u", menu.m_revision);
  if (r >= 0) r = menu.appendLayout(reply, parent, depth, names);
  return sendReply(reply, r);
}

int DbusMenu::getGroupProperties(sd_bus_message* call, void* self, sd_bus_error*) {
  const auto& menu = *static_cast<DbusMenu*>(self);
  const std::int32_t* ids = nullptr;
  std::size_t size = 0;
  std::vector<std::string> names;
  int r = sd_bus_message_read_array(call, 'i', reinterpret_cast<const void**>(&ids), &size);
  if (r >= 0) r = readStrings(call, names);
  if (r < 0) return r;
  // `ids` points into the call's own memory and `size` counts bytes: three ids arrive as 12, and
  // 12 / 4 gives 3 elements.
  std::vector<std::int32_t> wanted(ids, ids + size / sizeof(std::int32_t));
  if (wanted.empty()) {  // none named: every item
    wanted.push_back(kRoot);
    for (const TrayMenuItem& item : menu.items()) wanted.push_back(item.id);
  }
  sd_bus_message* reply = nullptr;
  r = sd_bus_message_new_method_return(call, &reply);
  if (r < 0) return r;
  const BusMessagePtr owned(reply);
  r = sd_bus_message_open_container(reply, 'a', "(ia{sv})");
  for (const std::int32_t id : wanted) {
    // Unknown ids are left out of the answer, so one stale id doesn't fail the whole request.
    if (!menu.known(id)) continue;
    if (r >= 0) r = sd_bus_message_open_container(reply, 'r', "ia{sv}");
    if (r >= 0) r = sd_bus_message_append(reply, "i", id);
    if (r >= 0) r = menu.appendProperties(reply, id, names);
    if (r >= 0) r = sd_bus_message_close_container(reply);
  }
  if (r >= 0) r = sd_bus_message_close_container(reply);
  return sendReply(reply, r);
}

int DbusMenu::getProperty(sd_bus_message* call, void* self, sd_bus_error* error) {
  const auto& menu = *static_cast<DbusMenu*>(self);
  std::int32_t id = 0;
  const char* name = nullptr;
  int r = sd_bus_message_read(call, "is", &id, &name);
  if (r < 0) return r;
  const auto all = menu.properties(id);
  const auto found = std::ranges::find(all, std::string(name), &Property::first);
  // A property the item doesn't list, such as "enabled" on a command, is answered with an error
  // too.
  if (!menu.known(id) || found == all.end()) {
    return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "Item %d has no %s.", id, name);
  }
  sd_bus_message* reply = nullptr;
  r = sd_bus_message_new_method_return(call, &reply);
  if (r < 0) return r;
  const BusMessagePtr owned(reply);
  return sendReply(reply, appendVariant(reply, found->second));
}

// Events other than a click are accepted and ignored. The root has no item, so a click on it does
// nothing; a status line or separator passes on kNone.
void DbusMenu::runClicked(std::int32_t id, const std::string& eventId) {
  if (eventId != "clicked" || !m_handlers.clicked) return;
  // Looked up again: an earlier click of the same group may have changed the menu.
  if (const auto chosen = item(id); chosen.has_value()) m_handlers.clicked(chosen->command);
}

int DbusMenu::event(sd_bus_message* call, void* self, sd_bus_error* error) {
  auto& menu = *static_cast<DbusMenu*>(self);
  std::int32_t id = 0;
  const char* eventId = nullptr;
  // The event's data and timestamp are left unread, as nothing here uses them.
  int r = sd_bus_message_read(call, "is", &id, &eventId);
  if (r < 0) return r;
  const std::string kind = eventId;
  if (!menu.known(id))
    return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "No item %d.", id);
  // Answered first: a click on Quit ends the loop that would send the answer.
  r = sd_bus_reply_method_return(call, "");
  menu.runClicked(id, kind);
  return r;
}

// Works in three steps: read every event, reply with the unknown ids, then run the clicks. For ids
// 3, 99 and 4 the reply holds 99, then 3 and 4 run in that order. A malformed call returns before
// any click has run.
int DbusMenu::eventGroup(sd_bus_message* call, void* self, sd_bus_error*) {
  auto& menu = *static_cast<DbusMenu*>(self);
  std::vector<std::pair<std::int32_t, std::string>> events;
  std::vector<std::int32_t> unknown;
  int r = sd_bus_message_enter_container(call, 'a', "(isvu)");
  // Entering gives a positive number for each structure, 0 at the array's end and a negative one
  // on failure, so `r` is 0 after a complete read.
  while (r >= 0 && (r = sd_bus_message_enter_container(call, 'r', "isvu")) > 0) {
    std::int32_t id = 0;
    const char* eventId = nullptr;
    r = sd_bus_message_read(call, "is", &id, &eventId);
    if (r >= 0) {
      if (menu.known(id)) {
        events.emplace_back(id, eventId);
      } else {
        unknown.push_back(id);
      }
      // The rest of the structure must be consumed, or leaving the container fails.
      r = sd_bus_message_skip(call, "vu");
    }
    if (r >= 0) r = sd_bus_message_exit_container(call);
  }
  if (r < 0) return r;
  sd_bus_message* reply = nullptr;
  r = sd_bus_message_new_method_return(call, &reply);
  if (r < 0) return r;
  const BusMessagePtr owned(reply);
  r = sd_bus_message_append_array(reply, 'i', unknown.data(),
                                  unknown.size() * sizeof(std::int32_t));
  // Sent before the clicks for the same reason as in event(); the clicks run even when sending
  // failed.
  r = sendReply(reply, r);
  for (const auto& [id, kind] : events) menu.runClicked(id, kind);
  return r;
}

int DbusMenu::aboutToShow(sd_bus_message* call, void* self, sd_bus_error*) {
  auto& menu = *static_cast<DbusMenu*>(self);
  // The handler may lead to changed(), so a revision that moved tells the panel to fetch the
  // layout again. The id in the call isn't read: the answer holds for the whole menu.
  const std::uint32_t before = menu.m_revision;
  if (menu.m_handlers.aboutToShow) menu.m_handlers.aboutToShow();
  return sd_bus_reply_method_return(call, "b", menu.m_revision != before);
}

int DbusMenu::aboutToShowGroup(sd_bus_message* call, void* self, sd_bus_error*) {
  auto& menu = *static_cast<DbusMenu*>(self);
  const std::uint32_t before = menu.m_revision;
  if (menu.m_handlers.aboutToShow) menu.m_handlers.aboutToShow();
  if (menu.m_revision == before) return sd_bus_reply_method_return(call, "aiai", 0, 0);
  // Each array is given as a count and its elements: one id to update, the root, and no ids
  // reported as unknown.
  return sd_bus_reply_method_return(call, "aiai", 1, kRoot, 0);
}

// Serves all four properties of the table. The last return takes any name not matched above, so a
// property added to the table needs its own branch.
int DbusMenu::menuProperty(sd_bus*, const char*, const char*, const char* property,
                           sd_bus_message* reply, void*, sd_bus_error*) {
  const std::string name = property;
  if (name == "Version") return sd_bus_message_append(reply, "u", 3u);
  if (name == "TextDirection") return sd_bus_message_append(reply, "s", "ltr");
  if (name == "Status") return sd_bus_message_append(reply, "s", "normal");
  return sd_bus_message_append(reply, "as", 0);  // IconThemePath
}
