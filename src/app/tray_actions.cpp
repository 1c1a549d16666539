#include "app/tray_actions.h"

#include <chrono>
#include <utility>

TrayCallbacks TrayActions::callbacks(TrayCallbacks::Relaunch relaunch,
                                     TrayCallbacks::Changed woke) {
  return {
      .snapshot = [this](std::int64_t nowNanos) { return snapshot(nowNanos); },
      .relaunch = std::move(relaunch),
      .watch = [this](TrayCallbacks::Changed changed) { watch(std::move(changed)); },
      .woke = std::move(woke),
      .act = [this](TrayCommand command, const TraySnapshot& shown) { act(command, shown); },
  };
}

TraySnapshot TrayActions::snapshot(std::int64_t nowNanos) {
  TimerView view = m_ctrl.TrayView(TimePoint(std::chrono::nanoseconds(nowNanos)));
  TraySnapshot shown{
      .tip = std::move(view.tooltip), .timer = std::move(view.status), .busy = m_busy.load()};
  MutexLock lock(m_mu);
  shown.failures = m_failures;
  shown.failure = m_failure;
  return shown;
}

void TrayActions::watch(TrayCallbacks::Changed changed) {
  m_ctrl.WatchStatus(changed);
  MutexLock lock(m_mu);
  m_changed = std::move(changed);
}

void TrayActions::tell() {
  MutexLock lock(m_mu);
  if (m_changed) m_changed();
}

void TrayActions::act(TrayCommand command, const TraySnapshot& shown) {
  if (shown.timer == nullptr) return;
  if (command != TrayCommand::kStop && command != TrayCommand::kContinue) return;
  bool idle = false;
  if (!m_busy.compare_exchange_strong(idle, true)) return;  // one at a time
  tell();
  if (!m_worker.tryPush([this, command, timer = shown.timer] { run(command, *timer); })) {
    m_busy.store(false);
    tell();
  }
}

void TrayActions::run(TrayCommand command, const TimerStatus& timer) {
  try {
    ApiResult<JsonMap> result = JsonMap{};
    if (command == TrayCommand::kStop) {
      result = m_ctrl.Stop(timer.accountId, timer.sessionId);
    } else if (timer.recent.has_value()) {
      // No time zone of the computer's own: the workspace's is used where it has one.
      const TimerWork& work = *timer.recent;
      result = m_ctrl.Start(timer.accountId, work.projectId, work.activityId, work.description, "");
    }
    if (!result.has_value()) {
      MutexLock lock(m_mu);
      ++m_failures;
      m_failure = result.error().Message;
    }
    // Told at once, before the snapshot is renewed (which may wait as long as the command did).
    m_busy.store(false);
    tell();
    if (!result.has_value() || command == TrayCommand::kContinue) m_ctrl.RefreshStatus(true);
  } catch (...) {
    // Out of memory or the like: the command is as the outbox left it, and the next one may
    // be tried.
    m_busy.store(false);
    tell();
  }
}
