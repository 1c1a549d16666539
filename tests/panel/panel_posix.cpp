/*
 * Starts a private D-Bus session daemon and plays the desktop panel on a bus, recording what tray
 * items send it. TestBus spawns the daemon and learns its address through a pipe. TestPanel
 * connects to an address, publishes its objects, claims their names and then leaves the connection
 * to one thread. The handlers run on that thread and append to vectors guarded by m_mu, which the
 * getters copy out for callers on other threads.
 */
#include "panel_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <string_view>

extern char** environ;

TestBus::TestBus() {
  std::array<int, 2> fds{};
  // Both ends close on exec; only the copy that dup2 makes at descriptor 3 stays open in the
  // daemon.
  if (pipe2(fds.data(), O_CLOEXEC) != 0) return;
  // The daemon writes its address to descriptor 3, our pipe.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  // As root it says it can't raise its descriptor limit: nothing a test needs to see.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string daemon = "/usr/bin/dbus-daemon";
  std::vector<std::string> args = {daemon,
                                   "--session",
                                   "--nofork",
                                   "--nopidfile",
                                   "--address=unix:tmpdir=/tmp",
                                   "--print-address=3"};
  // These pointers lead into the strings of args, so args must stay unchanged until the spawn. The
  // null entry ends the list.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The daemon must hear SIGTERM even when started by a thread that blocks it (the
  // stand-in-panel tool waits for it with sigwait): it starts with no signal blocked.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  // The empty mask takes effect only with this flag; without it the daemon would inherit the
  // calling thread's mask.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  const int spawned =
      posix_spawn(&m_pid, daemon.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // Our copy of the write end has to go before the read loop: while it is open, a daemon that dies
  // without a word would never bring end of file, and the read would hang.
  close(fds[1]);
  if (spawned != 0) {
    m_pid = -1;
    close(fds[0]);
    return;
  }
  // Reads up to the newline, which the daemon writes after its address. If it exits first, the
  // pipe ends and m_address holds whatever came, possibly nothing.
  std::string line;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
  close(fds[0]);
  m_address = line;
}

TestBus::~TestBus() {
  // A failed spawn leaves -1 here, and kill(-1) would signal every process this user may signal.
  if (m_pid <= 0) return;
  kill(m_pid, SIGTERM);
  waitpid(m_pid, nullptr, 0);
}

TestPanel::TestPanel(const std::string& busAddress, std::function<void(const std::string&)> log)
    : m_log(std::move(log)) {
  m_bus = connectBus(busAddress);
  if (m_bus == nullptr) return;
  // Static because sd-bus keeps pointing at the table for as long as the object is registered.
  static const sd_bus_vtable kVtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", registerItem, 0),
      SD_BUS_METHOD("RegisterStatusNotifierHost", "s", "", registerItem, 0),
      SD_BUS_PROPERTY("RegisteredStatusNotifierItems", "as", watcherProperty, 0, 0),
      SD_BUS_PROPERTY("IsStatusNotifierHostRegistered", "b", watcherProperty, 0, 0),
      SD_BUS_PROPERTY("ProtocolVersion", "i", watcherProperty, 0, 0),
      SD_BUS_SIGNAL("StatusNotifierItemRegistered", "s", 0),
      SD_BUS_VTABLE_END};
  sd_bus* bus = m_bus.get();
  // Holding the slot keeps its registration alive; dropping it removes the handler, and with it
  // the use of `this`.
  const auto keep = [this](sd_bus_slot* slot) { m_slots.emplace_back(slot); };
  sd_bus_slot* slot = nullptr;
  if (sd_bus_add_object_vtable(bus, &slot, "/StatusNotifierWatcher",
                               "org.kde.StatusNotifierWatcher", kVtable, this) < 0) {
    return;
  }
  keep(slot);
  if (sd_bus_match_signal(bus, &slot, nullptr, nullptr, "org.kde.StatusNotifierItem", "NewToolTip",
                          newToolTip, this) < 0) {
    return;
  }
  keep(slot);
  for (const char* member : {"LayoutUpdated", "ItemsPropertiesUpdated"}) {
    if (sd_bus_match_signal(bus, &slot, nullptr, nullptr, "com.canonical.dbusmenu", member,
                            menuUpdated, this) < 0) {
      return;
    }
    keep(slot);
  }
  static const sd_bus_vtable kNotifications[] = {
      SD_BUS_VTABLE_START(0), SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", notify, 0),
      SD_BUS_VTABLE_END};
  if (sd_bus_add_object_vtable(bus, &slot, "/org/freedesktop/Notifications",
                               "org.freedesktop.Notifications", kNotifications, this) < 0) {
    return;
  }
  keep(slot);
  // The names come last, so a client that sees one finds the objects already in place. With flags
  // 0 a name that is already owned makes the request fail, and the panel then has no thread to
  // answer calls.
  if (sd_bus_request_name(bus, "org.kde.StatusNotifierWatcher", 0) < 0) return;
  if (sd_bus_request_name(bus, "org.freedesktop.Notifications", 0) < 0) return;
  // From here the connection belongs to this thread, as sd-bus connections are not thread-safe. A
  // positive result means there may be more to process, so it loops at once; on 0 it waits up to
  // 20 ms, which bounds how long an idle thread takes to notice m_stop.
  m_thread = std::thread([this] {
    while (!m_stop.load()) {
      const int r = sd_bus_process(m_bus.get(), nullptr);
      if (r < 0) break;
      if (r == 0) (void)sd_bus_wait(m_bus.get(), 20'000);
    }
  });
}

TestPanel::~TestPanel() {
  m_stop.store(true);
  // The join precedes the cleanup because the thread uses both the slots and the bus. After an
  // early return from the constructor there is no thread to join.
  if (m_thread.joinable()) m_thread.join();
  m_slots.clear();
  m_bus.reset();  // closes the connection, and with it the watcher's name
}

std::vector<std::string> TestPanel::registered() const {
  std::lock_guard lock(m_mu);
  return m_registered;
}

std::vector<std::string> TestPanel::tooltips() const {
  std::lock_guard lock(m_mu);
  return m_tooltips;
}

void TestPanel::note(const std::string& line) {
  if (m_log) m_log(line);
}

int TestPanel::registerItem(sd_bus_message* call, void* self, sd_bus_error* error) {
  auto& panel = *static_cast<TestPanel*>(self);
  // Refuses both registration methods while the flag is set, and records nothing.
  if (panel.m_refuse.load()) return sd_bus_error_set(error, SD_BUS_ERROR_ACCESS_DENIED, "Refused.");
  const char* service = nullptr;
  int r = sd_bus_message_read(call, "s", &service);
  if (r < 0) return r;
  const std::string name = service;
  // Replies before readTooltip calls back into the item: one that blocks on this reply could not
  // answer the property request. A host registration ends after the reply.
  r = sd_bus_reply_method_return(call, "");
  if (std::string(sd_bus_message_get_member(call)) != "RegisterStatusNotifierItem") return r;
  {
    std::lock_guard lock(panel.m_mu);
    panel.m_registered.push_back(name);
  }
  panel.note("registered " + name);
  (void)sd_bus_emit_signal(panel.m_bus.get(), "/StatusNotifierWatcher",
                           "org.kde.StatusNotifierWatcher", "StatusNotifierItemRegistered", "s",
                           name.c_str());
  panel.readTooltip(name);
  return r;
}

int TestPanel::newToolTip(sd_bus_message* signal, void* self, sd_bus_error*) {
  static_cast<TestPanel*>(self)->readTooltip(sd_bus_message_get_sender(signal));
  return 0;
}

// Counts either menu signal, even one whose contents fail to parse. Labels are stored before the
// count rises, so whoever sees the new count can also read them.
int TestPanel::menuUpdated(sd_bus_message* signal, void* self, sd_bus_error*) {
  auto& panel = *static_cast<TestPanel*>(self);
  if (sd_bus_message_is_signal(signal, nullptr, "ItemsPropertiesUpdated") > 0) {
    // a(ia{sv})a(ias): the labels among the updated properties.
    std::vector<std::string> labels;
    int r = sd_bus_message_enter_container(signal, 'a', "(ia{sv})");
    // Entering gives 1 for an element and 0 at the end of the array. Items (3, {label: "Stop"})
    // and (4, {enabled: false}) yield just "Stop". A negative r falls through both loops, and the
    // labels gathered so far are dropped.
    while (r >= 0 && (r = sd_bus_message_enter_container(signal, 'r', "ia{sv}")) > 0) {
      r = sd_bus_message_skip(signal, "i");
      if (r >= 0) r = sd_bus_message_enter_container(signal, 'a', "{sv}");
      while (r >= 0 && (r = sd_bus_message_enter_container(signal, 'e', "sv")) > 0) {
        const char* name = nullptr;
        const char* label = nullptr;
        r = sd_bus_message_read(signal, "s", &name);
        if (r >= 0 && std::string_view(name) == "label") {
          r = sd_bus_message_read(signal, "v", "s", &label);
          if (r >= 0) labels.emplace_back(label);
        } else if (r >= 0) {
          // Other values must be skipped, as a container can't be left with unread contents.
          r = sd_bus_message_skip(signal, "v");
        }
        if (r >= 0) r = sd_bus_message_exit_container(signal);
      }
      if (r >= 0) r = sd_bus_message_exit_container(signal);
      if (r >= 0) r = sd_bus_message_exit_container(signal);
    }
    if (r >= 0) {
      std::lock_guard lock(panel.m_mu);
      panel.m_updatedLabels.insert(panel.m_updatedLabels.end(), labels.begin(), labels.end());
    }
  }
  panel.m_menuUpdates.fetch_add(1);
  return 0;
}

int TestPanel::notify(sd_bus_message* call, void* self, sd_bus_error*) {
  auto& panel = *static_cast<TestPanel*>(self);
  const char* app = nullptr;
  std::uint32_t replaces = 0;
  const char* icon = nullptr;
  const char* summary = nullptr;
  const char* body = nullptr;
  // Reads the first five arguments; actions, hints and timeout stay unread.
  const int r = sd_bus_message_read(call, "susss", &app, &replaces, &icon, &summary, &body);
  if (r < 0) return r;
  const std::string text = body;
  std::size_t count = 0;
  {
    std::lock_guard lock(panel.m_mu);
    panel.m_notifications.push_back(text);
    // The new size serves as the notification id: the first gets 1, the second 2, even when the
    // call asks to replace an earlier one.
    count = panel.m_notifications.size();
  }
  // Logs after releasing m_mu, so the callback can call the getters.
  panel.note("notification " + text);
  return sd_bus_reply_method_return(call, "u", static_cast<std::uint32_t>(count));
}

std::vector<std::string> TestPanel::notifications() const {
  std::lock_guard lock(m_mu);
  return m_notifications;
}

std::vector<std::string> TestPanel::updatedLabels() const {
  std::lock_guard lock(m_mu);
  return m_updatedLabels;
}

// Blocks the panel's thread until the item answers or the call fails. Other messages arriving
// meanwhile are queued for later sd_bus_process calls.
void TestPanel::readTooltip(const std::string& service) {
  sd_bus_error error{};  // as SD_BUS_ERROR_NULL, a C compound literal, sets it
  sd_bus_message* reply = nullptr;
  const int r =
      sd_bus_get_property(m_bus.get(), service.c_str(), "/StatusNotifierItem",
                          "org.kde.StatusNotifierItem", "ToolTip", &error, &reply, "(sa(iiay)ss)");
  sd_bus_error_free(&error);
  // Owns the reply on every path below; title points into it, hence the copy into text.
  const BusMessagePtr owned(reply);
  const char* title = nullptr;
  // Steps over the icon name and pixmaps to the third field: ("clock", [], "Working", "2 h")
  // records "Working".
  if (r < 0 || sd_bus_message_enter_container(reply, 'r', "sa(iiay)ss") < 0 ||
      sd_bus_message_skip(reply, "sa(iiay)") < 0 || sd_bus_message_read(reply, "s", &title) < 0) {
    return;
  }
  const std::string text = title;
  {
    std::lock_guard lock(m_mu);
    m_tooltips.push_back(text);
  }
  note("tooltip " + text);
}

int TestPanel::watcherProperty(sd_bus*, const char*, const char*, const char* property,
                               sd_bus_message* reply, void* self, sd_bus_error*) {
  const std::string name = property;
  if (name == "IsStatusNotifierHostRegistered") return sd_bus_message_append(reply, "b", 1);
  if (name == "ProtocolVersion") return sd_bus_message_append(reply, "i", 0);
  // What remains is the list of items, sent as an empty array when none has registered.
  int r = sd_bus_message_open_container(reply, 'a', "s");
  for (const std::string& item : static_cast<TestPanel*>(self)->registered()) {
    if (r >= 0) r = sd_bus_message_append(reply, "s", item.c_str());
  }
  if (r < 0) return r;
  return sd_bus_message_close_container(reply);
}
