#pragma once

// A private session bus and a desktop panel on it, as far as a status notifier item can see
// one: the watcher items register with, which also listens to what they signal. For the tray
// tests, and as the stand-in-panel tool for the page tests and the benchmarks.

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tray/bus_posix.h"

// dbus-daemon --session on a socket of its own, for the life of the object.
class TestBus {
 public:
  TestBus();
  ~TestBus();
  TestBus(const TestBus&) = delete;
  TestBus& operator=(const TestBus&) = delete;

  // The bus's address; "" when it could not be started.
  const std::string& address() const { return m_address; }

 private:
  pid_t m_pid = -1;
  std::string m_address;
};

// The watcher (org.kde.StatusNotifierWatcher), on a connection and thread of its own. Each
// time an item registers or signals NewToolTip it reads the item's tooltip title and keeps it.
// It serves the desktop's notifications (org.freedesktop.Notifications) too, as a desktop
// that shows items has them, and keeps the body of each.
class TestPanel {
 public:
  // `log`, when given, is called on the panel's thread with "registered NAME",
  // "tooltip TEXT" and "notification BODY" as they happen.
  explicit TestPanel(const std::string& busAddress,
                     std::function<void(const std::string&)> log = {});
  ~TestPanel();  // gives up the watcher's name and ends the thread
  TestPanel(const TestPanel&) = delete;
  TestPanel& operator=(const TestPanel&) = delete;

  bool ready() const { return m_thread.joinable(); }
  // From now on, answers a registration with an error, as a watcher that refuses the item.
  void refuseRegistrations() { m_refuse.store(true); }
  // The service names registered with this watcher, in order.
  std::vector<std::string> registered() const;
  // The tooltip title read after each registration and each NewToolTip, in order.
  std::vector<std::string> tooltips() const;
  // LayoutUpdated and ItemsPropertiesUpdated signals of the menus.
  int menuUpdates() const { return m_menuUpdates.load(); }
  // The labels ItemsPropertiesUpdated signals carried, in order.
  std::vector<std::string> updatedLabels() const;
  // The bodies of the notifications asked for, in order.
  std::vector<std::string> notifications() const;

 private:
  static int registerItem(sd_bus_message* call, void* self, sd_bus_error* error);
  static int newToolTip(sd_bus_message* signal, void* self, sd_bus_error* error);
  static int menuUpdated(sd_bus_message* signal, void* self, sd_bus_error* error);
  static int notify(sd_bus_message* call, void* self, sd_bus_error* error);
  static int watcherProperty(sd_bus* bus, const char* path, const char* interface,
                             const char* property, sd_bus_message* reply, void* self,
                             sd_bus_error* error);
  void readTooltip(const std::string& service);
  void note(const std::string& line);

  BusPtr m_bus;
  std::vector<BusSlotPtr> m_slots;
  std::function<void(const std::string&)> m_log;
  mutable std::mutex m_mu;
  std::vector<std::string> m_registered;
  std::vector<std::string> m_tooltips;
  std::vector<std::string> m_updatedLabels;
  std::vector<std::string> m_notifications;
  std::atomic<int> m_menuUpdates{0};
  std::atomic<bool> m_refuse{false};
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};
