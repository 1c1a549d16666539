#include "tray/tray_posix.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "common/clock.h"
#include "common/product.h"
#include "tray/bus_posix.h"
#include "tray/dbus_menu_posix.h"
#include "tray/tracked_browsers.h"
#include "tray/tray_model.h"
#include "tray/tray_pixmaps_posix.h"
#include "tray/x11_windows_posix.h"

namespace {

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kIconName = "velkora-time-tracker";  // in the hicolor theme, installed
// A watcher that takes longer than this to answer is taken for none.
constexpr std::uint64_t kRegisterTimeoutUs = 2'000'000;

// The icon's face on Linux: it serves the TrayModel as a status notifier item and its menu,
// and hands the model the clicks.
class StatusNotifier final : private TrayPlatform {
 public:
  StatusNotifier(const TrayCallbacks& callbacks, const TraySettings& settings)
      : m_model(callbacks, *this),
        m_watch(callbacks.watch),
        m_raise(settings.raise),
        m_tick(settings.tick),
        m_menu(m_model, {.aboutToShow = [this] { refreshTip(); },
                         .clicked =
                             [this](TrayCommand command) {
                               m_model.choose(command, std::chrono::steady_clock::now());
                             }}) {
    if (!m_raise) {
      m_raise = [](std::span<const std::uint32_t> ids) { return ::raiseAppWindow(ids); };
    }
  }

  ~StatusNotifier() override {
    if (m_watching) m_watch(nullptr);
    if (m_wake >= 0) close(m_wake);
  }
  StatusNotifier(const StatusNotifier&) = delete;
  StatusNotifier& operator=(const StatusNotifier&) = delete;

  // Connects, serves the item and its menu under a name of its own, and registers with the
  // watcher. False when any of it fails.
  bool start(const std::string& busAddress);
  void track(std::optional<Process> process) { m_model.track(std::move(process)); }
  // Serves the bus and asks for the tooltip every tick until Quit (true) or until the bus is
  // lost (false).
  bool run();

 private:
  static int itemProperty(sd_bus* bus, const char* path, const char* interface,
                          const char* property, sd_bus_message* reply, void* self,
                          sd_bus_error* error);
  static int activate(sd_bus_message* call, void* self, sd_bus_error* error);
  static int ignore(sd_bus_message* call, void* self, sd_bus_error* error);
  static int watcherChanged(sd_bus_message* signal, void* self, sd_bus_error* error);

  bool registerItem(std::uint64_t timeoutUs);
  // Waits until the bus has work, the tooltip may have changed (then renews it) or `left`
  // has passed. False when the bus can no longer be waited on.
  bool wait(std::chrono::steady_clock::duration left);
  // Asks the model for the snapshot again and tells the panel what changed: a NewToolTip
  // signal, as the Windows shell hears of it only when it changed, and the menu's update;
  // and a failure to the desktop's notifications.
  void refreshTip();
  // A desktop notification (org.freedesktop.Notifications) of `text`, not waiting for its
  // answer: where nothing serves them, none.
  void notifyFailure(const std::string& text);

  // TrayPlatform
  bool raiseAppWindow(TrackedBrowsers& browsers) override { return m_raise(browsers.ids()); }
  // The name, which the panel shows the icon for, goes as the loop ends, right after.
  void removeIcon() override {}
  void closeAppWindows(TrackedBrowsers& browsers) override { browsers.terminateAll(); }
  void endLoop() override { m_quit = true; }

  TrayModel m_model;
  TrayCallbacks::Watch m_watch;
  bool m_watching = false;
  int m_wake = -1;  // an eventfd: written when the tooltip may have changed
  RaiseWindow m_raise;
  std::chrono::milliseconds m_tick;
  DbusMenu m_menu;
  BusPtr m_bus;
  BusSlotPtr m_itemSlot;
  BusSlotPtr m_watcherSlot;
  std::string m_name;
  bool m_quit = false;
};

bool StatusNotifier::start(const std::string& busAddress) {
  m_bus = connectBus(busAddress);
  if (m_bus == nullptr) return false;
  sd_bus* bus = m_bus.get();

  static const sd_bus_vtable kVtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_PROPERTY("Category", "s", itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("Id", "s", itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("Title", "s", itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("Status", "s", itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("WindowId", "i", itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("IconName", "s", itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("IconPixmap", "a(iiay)", itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      // Changes are told by NewToolTip, not PropertiesChanged: flags 0.
      SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", itemProperty, 0, 0),
      SD_BUS_PROPERTY("ItemIsMenu", "b", itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("Menu", "o", itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_METHOD("Activate", "ii", "", activate, 0),
      SD_BUS_METHOD("SecondaryActivate", "ii", "", activate, 0),
      SD_BUS_METHOD("ContextMenu", "ii", "", ignore, 0),
      SD_BUS_METHOD("Scroll", "is", "", ignore, 0), SD_BUS_SIGNAL("NewTitle", "", 0),
      SD_BUS_SIGNAL("NewIcon", "", 0), SD_BUS_SIGNAL("NewToolTip", "", 0),
      SD_BUS_SIGNAL("NewStatus", "s", 0), SD_BUS_VTABLE_END};
  sd_bus_slot* slot = nullptr;
  if (sd_bus_add_object_vtable(bus, &slot, kTrayItemPath, kItemInterface, kVtable, this) < 0) {
    return false;
  }
  m_itemSlot.reset(slot);
  if (!m_menu.publish(bus)) return false;

  // The name panels know items by, as the protocol's other items name themselves.
  m_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
  if (sd_bus_request_name(bus, m_name.c_str(), 0) < 0) return false;

  // A panel that starts again starts a new watcher, which knows no items: register again
  // whenever the watcher's name gets an owner. Listened for before the first registration,
  // so a watcher that starts in between is not missed.
  const std::string rule = std::string("type='signal',sender='org.freedesktop.DBus',") +
                           "interface='org.freedesktop.DBus',member='NameOwnerChanged'," +
                           "arg0='" + kWatcherName + "'";
  slot = nullptr;
  if (sd_bus_add_match(bus, &slot, rule.c_str(), watcherChanged, this) < 0) return false;
  m_watcherSlot.reset(slot);
  if (!registerItem(kRegisterTimeoutUs)) return false;

  // A new snapshot wakes the loop: the tooltip shows it at once, not at the next tick.
  m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (m_wake < 0) return false;
  if (m_watch) {
    m_watch([wake = m_wake] {
      const std::uint64_t one = 1;
      (void)!write(wake, &one, sizeof one);
    });
    m_watching = true;
  }
  return true;
}

bool StatusNotifier::registerItem(std::uint64_t timeoutUs) {
  sd_bus_message* call = nullptr;
  if (sd_bus_message_new_method_call(m_bus.get(), &call, kWatcherName, kWatcherPath, kWatcherName,
                                     "RegisterStatusNotifierItem") < 0) {
    return false;
  }
  const BusMessagePtr owned(call);
  // No watcher is no tray: never have the bus start one.
  if (sd_bus_message_set_auto_start(call, 0) < 0) return false;
  if (sd_bus_message_append(call, "s", m_name.c_str()) < 0) return false;
  if (timeoutUs == 0) return sd_bus_send(m_bus.get(), call, nullptr) >= 0;
  sd_bus_error error{};  // as SD_BUS_ERROR_NULL, a C compound literal, sets it
  sd_bus_message* reply = nullptr;
  const int r = sd_bus_call(m_bus.get(), call, timeoutUs, &error, &reply);
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  return r >= 0;
}

int StatusNotifier::watcherChanged(sd_bus_message* signal, void* self, sd_bus_error*) {
  const char* name = nullptr;
  const char* oldOwner = nullptr;
  const char* newOwner = nullptr;
  if (sd_bus_message_read(signal, "sss", &name, &oldOwner, &newOwner) < 0) return 0;
  // Sent without waiting for the answer: the loop must go on serving the new watcher, which
  // reads the item's properties before it answers.
  if (newOwner != nullptr && *newOwner != '\0') {
    (void)static_cast<StatusNotifier*>(self)->registerItem(0);
  }
  return 0;
}

bool StatusNotifier::wait(std::chrono::steady_clock::duration left) {
  using std::chrono::microseconds;
  auto timeout = std::chrono::duration_cast<microseconds>(left) + microseconds(1);
  // The bus's own deadline (a method call waiting for its answer), on the monotonic clock.
  std::uint64_t due = 0;
  if (sd_bus_get_timeout(m_bus.get(), &due) >= 0 && due != UINT64_MAX) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const auto nowUs = static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000 +
                       static_cast<std::uint64_t>(ts.tv_nsec) / 1000;
    timeout = std::min(timeout, microseconds(due > nowUs ? due - nowUs : 0));
  }
  const int events = sd_bus_get_events(m_bus.get());
  if (events < 0) return false;
  pollfd fds[] = {{sd_bus_get_fd(m_bus.get()), static_cast<short>(events), 0}, {m_wake, POLLIN, 0}};
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
  if (poll(fds, 2, static_cast<int>(std::min<std::int64_t>(ms, INT32_MAX))) < 0) {
    return errno == EINTR;
  }
  if ((fds[1].revents & POLLIN) != 0) {
    std::uint64_t count = 0;
    (void)!read(m_wake, &count, sizeof count);
    refreshTip();
  }
  return true;
}

bool StatusNotifier::run() {
  refreshTip();  // the first text at once: the status may already be known
  auto nextTick = std::chrono::steady_clock::now() + m_tick;
  while (!m_quit) {
    const int processed = sd_bus_process(m_bus.get(), nullptr);
    if (processed < 0) return false;
    if (processed > 0) continue;
    const auto now = std::chrono::steady_clock::now();
    if (now >= nextTick) {
      refreshTip();
      nextTick = now + m_tick;
      continue;
    }
    if (!wait(nextTick - now)) return false;
  }
  // The name goes with the connection: the panel drops the icon at once.
  (void)sd_bus_release_name(m_bus.get(), m_name.c_str());
  return true;
}

void StatusNotifier::refreshTip() {
  const TrayChange change = m_model.refresh(wallNanosNow());
  if (change.tip) {
    (void)sd_bus_emit_signal(m_bus.get(), kTrayItemPath, kItemInterface, "NewToolTip", "");
  }
  m_menu.changed(change.menu);
  if (change.failure) notifyFailure(m_model.failure());
}

void StatusNotifier::notifyFailure(const std::string& text) {
  sd_bus_message* call = nullptr;
  if (sd_bus_message_new_method_call(m_bus.get(), &call, "org.freedesktop.Notifications",
                                     "/org/freedesktop/Notifications",
                                     "org.freedesktop.Notifications", "Notify") < 0) {
    return;
  }
  const BusMessagePtr owned(call);
  // A server may read the body as markup: the text is escaped for it.
  std::string body;
  for (const char c : text) {
    switch (c) {
      case '&':
        body += "&amp;";
        break;
      case '<':
        body += "&lt;";
        break;
      case '>':
        body += "&gt;";
        break;
      default:
        body += c;
    }
  }
  // (app name, id it replaces, icon, summary, body, actions, hints, expiry: the server's)
  if (sd_bus_message_append(call, "susssasa{sv}i", kProductName.data(), 0u, kIconName,
                            kProductName.data(), body.c_str(), 0, 0, -1) < 0) {
    return;
  }
  // Its answer (the notification's id, or that nothing serves them) is not wanted.
  if (sd_bus_message_set_expect_reply(call, 0) < 0) return;
  (void)sd_bus_send(m_bus.get(), call, nullptr);
}

int StatusNotifier::activate(sd_bus_message* call, void* self, sd_bus_error*) {
  const int r = sd_bus_reply_method_return(call, "");
  static_cast<StatusNotifier*>(self)->m_model.open(std::chrono::steady_clock::now());
  return r;
}

int StatusNotifier::ignore(sd_bus_message* call, void*, sd_bus_error*) {
  // The panel shows the menu itself (the item names it in Menu); scrolling means nothing here.
  return sd_bus_reply_method_return(call, "");
}

int StatusNotifier::itemProperty(sd_bus*, const char*, const char*, const char* property,
                                 sd_bus_message* reply, void* self, sd_bus_error*) {
  const auto& item = *static_cast<StatusNotifier*>(self);
  const std::string name = property;
  if (name == "Category") return sd_bus_message_append(reply, "s", "ApplicationStatus");
  if (name == "Id") return sd_bus_message_append(reply, "s", "velkora-time-tracker");
  if (name == "Title") return sd_bus_message_append(reply, "s", kProductName.data());
  if (name == "Status") return sd_bus_message_append(reply, "s", "Active");
  if (name == "WindowId") return sd_bus_message_append(reply, "i", 0);
  if (name == "IconName") return sd_bus_message_append(reply, "s", kIconName);
  if (name == "ItemIsMenu") return sd_bus_message_append(reply, "b", 0);
  if (name == "Menu") return sd_bus_message_append(reply, "o", kTrayMenuPath);
  if (name == "ToolTip") {
    // (icon name, icon pixmaps, title, description): the whole text as the title, as the
    // Windows tooltip shows it.
    return sd_bus_message_append(reply, "(sa(iiay)ss)", "", 0, item.m_model.tip().c_str(), "");
  }
  // IconPixmap
  int r = sd_bus_message_open_container(reply, 'a', "(iiay)");
  for (const TrayPixmap& pixmap : trayPixmaps()) {
    if (r >= 0) r = sd_bus_message_open_container(reply, 'r', "iiay");
    if (r >= 0) r = sd_bus_message_append(reply, "ii", pixmap.width, pixmap.height);
    if (r >= 0) r = sd_bus_message_append_array(reply, 'y', pixmap.argb.data(), pixmap.argb.size());
    if (r >= 0) r = sd_bus_message_close_container(reply);
  }
  if (r < 0) return r;
  return sd_bus_message_close_container(reply);
}

}  // namespace

bool runTray(const TrayCallbacks& callbacks, std::optional<Process>& firstWindow,
             const TraySettings& settings) {
  StatusNotifier tray(callbacks, settings);
  if (!tray.start(settings.busAddress)) return false;
  tray.track(std::move(firstWindow));
  firstWindow.reset();
  return tray.run();
}

bool runTray(const TrayCallbacks& callbacks, std::optional<Process>& firstWindow) {
  return runTray(callbacks, firstWindow, TraySettings{});
}
