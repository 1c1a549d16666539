#pragma once

// The timer commands chosen in the tray (stop the running timer, continue the most recent
// work), run through the controller's operations as the page's are, one at a time on a
// worker of their own so that the tray never waits for the service; and the snapshot the
// tray draws, which says whether one is under way and how the last one failed.

#include <atomic>
#include <cstdint>
#include <string>

#include "common/mutex.h"
#include "common/work_queue.h"
#include "controller/controller.h"
#include "tray/tray.h"

class TrayActions {
 public:
  explicit TrayActions(Controller& ctrl) : m_ctrl(ctrl) {}
  // Waits for a command under way.
  ~TrayActions() { m_worker.stopAndWait(); }
  TrayActions(const TrayActions&) = delete;
  TrayActions& operator=(const TrayActions&) = delete;

  // The tray's callbacks: these, with `relaunch` and `woke` as given.
  TrayCallbacks callbacks(TrayCallbacks::Relaunch relaunch, TrayCallbacks::Changed woke);

  // What the tray shows at `nowNanos`. Never blocks.
  TraySnapshot snapshot(std::int64_t nowNanos);
  // Calls `changed` whenever the snapshot may have changed (the controller published one, a
  // command began or ended), as TrayCallbacks::watch says.
  void watch(TrayCallbacks::Changed changed) EXCLUDES(m_mu);
  // Starts `command` (kStop or kContinue) for the timer `shown` showed, unless one is under
  // way: Stop with its workspace and session, or Start with its workspace and most recent
  // work. Never blocks. Once it ends the snapshot is renewed from the service when the
  // command failed (the timer may not be what the tray showed) or started a timer (the
  // service names the new session only when asked), and a failure's text is in the snapshot.
  void act(TrayCommand command, const TraySnapshot& shown);

 private:
  void run(TrayCommand command, const TimerStatus& timer) EXCLUDES(m_mu);
  void tell() EXCLUDES(m_mu);

  Controller& m_ctrl;
  std::atomic<bool> m_busy{false};
  Mutex m_mu;
  std::uint64_t m_failures GUARDED_BY(m_mu) = 0;
  std::string m_failure GUARDED_BY(m_mu);
  TrayCallbacks::Changed m_changed GUARDED_BY(m_mu);
  WorkQueue m_worker{1, 1};  // last, so that it stops first: its job uses the rest
};
