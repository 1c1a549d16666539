#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "common/mutex.h"
#include "common/rfc3339.h"
#include "common/work_queue.h"
#include "controller/records.h"
#include "controller/stored_connection.h"
#include "controller/timer_status.h"

// A snapshot and the tooltip made of it at one moment.
struct TimerView {
  std::shared_ptr<const TimerStatus> status;  // none before the first
  std::string tooltip;
};

// The tray's view of the timer: the latest snapshot, published for readers on any thread
// without a lock, and its renewal in the background when it has grown stale. A watcher hears
// of every publication, so the tray shows a change at once rather than at its next tick.
class TrayStatus {
 public:
  TrayStatus();
  // Waits for a background refresh still running.
  ~TrayStatus();
  TrayStatus(const TrayStatus&) = delete;
  TrayStatus& operator=(const TrayStatus&) = delete;

  // The latest snapshot; none before the first.
  std::shared_ptr<const TimerStatus> current() const { return m_status.load(); }

  // Publishes the snapshot of a loaded workspace, taken at `now`; `waiting` when a timer
  // command waits in the outbox.
  void recordWorkspace(const WorkspacePayload& workspace, bool waiting, TimePoint now);
  // Publishes what the service's confirmation of `command` made of the timer, without asking
  // it again: after a stop none runs and the stopped work is the most recent; after a start
  // or switch its work runs from the moment it was asked for (by the service's clock, which
  // is `offset` ahead of this computer's), its session not known yet. Other commands, and the
  // rest of the snapshot, as they were. Taken at `now`.
  void recordConfirmed(const PendingCommand& command, std::chrono::nanoseconds offset,
                       TimePoint now);
  // Publishes the current snapshot with `waiting` as given, when that changes it.
  void recordWaiting(bool waiting);
  // Publishes the signed-out snapshot.
  void recordSignedOut(TimePoint now);
  // Publishes the current snapshot again as if taken at `now`: its text stays for another
  // 90 s before a refresh is tried again.
  void keepUntilStale(TimePoint now);

  // Makes every snapshot taken before `now` stale: the network changed or the computer woke,
  // so what the tray shows may be old whatever its age.
  void expire(TimePoint now);

  // True when there is no snapshot, when it is over 90 s old at `now`, when it was taken
  // "after" now (the computer's clock was set back), or before the last expire().
  bool stale(TimePoint now) const;

  // When the snapshot is stale at `now`, hands `refresh` to the background (never two at
  // once) without waiting for it. Never blocks.
  void refreshIfStale(TimePoint now, std::function<void()> refresh);
  // The snapshot and its tooltip at `now`, after refreshIfStale. Never blocks.
  TimerView view(TimePoint now, std::function<void()> refresh);

  // Calls `changed` after every publication from now on, on the publishing thread; it must
  // not block. Replaces the watcher before it; none stops the calls, and once this returns
  // the old watcher is no longer running.
  void watch(std::function<void()> changed) EXCLUDES(m_watchMu);

 private:
  void publish(std::shared_ptr<const TimerStatus> status) EXCLUDES(m_watchMu);

  std::atomic<std::shared_ptr<const TimerStatus>> m_status;
  std::atomic<bool> m_refreshing{false};  // a refresh is queued or runs
  // The time of the last expire(), in nanoseconds since the epoch; none: the lowest value.
  std::atomic<std::int64_t> m_expiredAt{std::numeric_limits<std::int64_t>::min()};
  Mutex m_watchMu;
  std::function<void()> m_changed GUARDED_BY(m_watchMu);
  WorkQueue m_background{1, 1};
};
