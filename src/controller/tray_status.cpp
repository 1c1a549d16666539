/*
 * Turns each thing learned about the timer into a new snapshot and swaps it in atomically, so a
 * reader keeps whichever one it loaded. A loaded workspace or a sign-out builds the snapshot
 * afresh, while a confirmed command, a changed waiting flag or a renewal alters a copy of the
 * current one. Each of these ends in publish, which stores the snapshot before it calls the
 * watcher. Reading through view may queue a background refresh, and m_refreshing keeps a second
 * from being queued meanwhile.
 */
#include "controller/tray_status.h"

#include <map>
#include <utility>
#include <vector>

#include "controller/tray_tip.h"

namespace {

constexpr auto kStaleAfter = std::chrono::seconds(90);

// The clock test stands before the age test because a snapshot from the future has a negative age,
// which would pass as fresh. The limits are strict: a snapshot exactly 90 s old, or taken at the
// very moment of the last expiry, still counts as fresh.
bool staleAt(const TimerStatus* status, TimePoint now, std::int64_t expiredAt) {
  return status == nullptr || now < status->checked ||
         saturatingDifference(now, status->checked) > kStaleAfter ||
         status->checked.time_since_epoch().count() < expiredAt;
}

struct StartableWork {
  std::optional<TimerWork> running;
  std::optional<TimerWork> recent;
};

// The running session's work and the most recent work, each only when its project is listed
// and does not ask for a location, as the page offers them to be started again, and with its
// activity only when that is listed and not archived, as the page starts it again. One pass
// over the projects and one over the activities, however many there are.
StartableWork startableWork(const WorkspacePayload& workspace, const TimerSession* session) {
  // Keyed by copies: a packed list's records live only while its iterator is on them.
  std::map<std::string, std::optional<std::string>, std::less<>> projects;  // id: its name
  std::map<std::string, bool, std::less<>> activities;                      // id: may be used
  // Only ids that the session or a recent item refers to get an entry; nullopt and false mean that
  // no usable record has been found yet. A repeated id keeps its first entry.
  const auto want = [&](const std::string& projectId, const std::string& activityId) {
    projects.emplace(projectId, std::nullopt);
    if (!activityId.empty()) activities.emplace(activityId, false);
  };
  if (session != nullptr) want(session->project_id, session->activity_id);
  for (const RecentItem& item : workspace.recent) want(item.project_id, item.activity_id);
  for (const ProjectItem& project : workspace.projects) {
    const auto it = projects.find(project.id);
    if (it != projects.end() && !it->second.has_value() && !needsLocation(project)) {
      it->second = project.name;
    }
  }
  for (const ActivityItem& activity : workspace.activities) {
    if (const auto it = activities.find(activity.id); it != activities.end()) {
      it->second = it->second || !activity.is_archived;
    }
  }
  const auto work = [&](const std::string& projectId, const std::string& activityId,
                        const std::string& description) -> std::optional<TimerWork> {
    const auto project = projects.find(projectId);
    if (project == projects.end() || !project->second.has_value()) return std::nullopt;
    const auto activity = activities.find(activityId);
    // A missing or archived activity is dropped and the work is still offered without it. An empty
    // description on project "Site" gives the label "Site".
    return TimerWork{projectId, activity != activities.end() && activity->second ? activityId : "",
                     description, description.empty() ? *project->second : description};
  };
  StartableWork found;
  if (session != nullptr) {
    found.running = work(session->project_id, session->activity_id, session->description);
  }
  for (const RecentItem& item : workspace.recent) {
    // Takes the first item that passes, in the list's own order; when none does, the last attempt
    // leaves this empty.
    found.recent = work(item.project_id, item.activity_id, item.description);
    if (found.recent.has_value()) break;
  }
  return found;
}

// A text member of a command's body; "" when it has none.
std::string bodyText(const PendingCommand& command, const char* name) {
  const auto it = command.Body.find(name);
  return it != command.Body.end() && it->second.is_string() ? it->second.get<std::string>() : "";
}

}  // namespace

TrayStatus::TrayStatus() = default;

TrayStatus::~TrayStatus() { m_background.stopAndWait(); }

void TrayStatus::recordWorkspace(const WorkspacePayload& workspace, bool waiting, TimePoint now) {
  auto status = std::make_shared<TimerStatus>();
  status->state = TrayState::kIdle;
  status->checked = now;
  status->accountId = workspace.account.id;
  status->waiting = waiting;
  const auto& timer = workspace.timer;
  const TimerSession* session = nullptr;
  // The session counts only when the module is on and the timer is active. The pointer leads into
  // `workspace` and serves this call alone.
  if (workspace.module.enabled && timer.has_value() && timer->active &&
      timer->session.has_value()) {
    session = &*timer->session;
    status->state = TrayState::kRunning;
    status->label = session->description.empty() ? session->project_name : session->description;
    status->sessionId = session->id;
    if (auto started = parseRfc3339(session->started_at); started.has_value()) {
      status->startedAt = *started;
    }
    // With a server time of 12:00:05 at a local 12:00:00 the offset is +5 s, which the tooltip
    // adds to the time since the start. An unreadable time leaves it at 0.
    if (auto serverTime = parseRfc3339(timer->server_time); serverTime.has_value()) {
      status->offset = saturatingDifference(*serverTime, now);
    }
  }
  if (workspace.module.enabled && timer.has_value()) {  // a timer the service lets us start
    const StartableWork work = startableWork(workspace, session);
    status->running = work.running;
    status->recent = work.recent;
  }
  publish(std::move(status));
}

void TrayStatus::recordConfirmed(const PendingCommand& command, std::chrono::nanoseconds offset,
                                 TimePoint now) {
  const auto current = m_status.load();
  if (current == nullptr) return;
  auto status = std::make_shared<TimerStatus>(*current);
  // A confirmed command no longer waits, whatever its action. Only stop, start and switch also
  // renew `checked`; after another action the snapshot keeps its age.
  status->waiting = false;
  if (command.Action == "stop") {
    status->state = TrayState::kIdle;
    status->label.clear();
    status->startedAt.reset();
    status->sessionId.clear();
    // The stopped work becomes the most recent only if it could be started again; otherwise the
    // earlier one stays.
    if (status->running.has_value()) status->recent = std::exchange(status->running, {});
    status->checked = now;
  } else if (command.Action == "start" || command.Action == "switch") {
    TimerWork work{.projectId = bodyText(command, "project_id"),
                   .activityId = bodyText(command, "activity_id"),
                   .description = bodyText(command, "description"),
                   .label = command.Label};
    status->state = TrayState::kRunning;
    status->label = work.label;
    status->startedAt.reset();
    // A command renewed by refreshStaleStart has lost this member, so the start stays unknown and
    // the tooltip says "running" instead of a time.
    if (auto started = parseRfc3339(bodyText(command, "client_occurred_at")); started.has_value()) {
      status->startedAt = *started;
    }
    status->offset = offset;
    status->sessionId.clear();
    status->running = std::move(work);
    status->checked = now;
  }
  publish(std::move(status));
}

void TrayStatus::recordWaiting(bool waiting) {
  const auto current = m_status.load();
  if (current == nullptr || current->waiting == waiting) return;
  auto status = std::make_shared<TimerStatus>(*current);
  status->waiting = waiting;
  publish(std::move(status));
}

void TrayStatus::recordSignedOut(TimePoint now) {
  auto status = std::make_shared<TimerStatus>();
  status->state = TrayState::kSignedOut;
  status->checked = now;
  publish(std::move(status));
}

void TrayStatus::keepUntilStale(TimePoint now) {
  const auto current = m_status.load();
  auto renewed =
      current ? std::make_shared<TimerStatus>(*current) : std::make_shared<TimerStatus>();
  renewed->checked = now;
  publish(std::move(renewed));
}

void TrayStatus::publish(std::shared_ptr<const TimerStatus> status) {
  m_status.store(std::move(status));
  // The lock is held through the call, so watch cannot return while the old watcher runs. For the
  // same reason a watcher must not call watch or anything that publishes: both take this lock.
  MutexLock lock(m_watchMu);
  if (m_changed) m_changed();
}

void TrayStatus::watch(std::function<void()> changed) {
  MutexLock lock(m_watchMu);
  m_changed = std::move(changed);
}

void TrayStatus::expire(TimePoint now) { m_expiredAt.store(now.time_since_epoch().count()); }

bool TrayStatus::stale(TimePoint now) const {
  return staleAt(m_status.load().get(), now, m_expiredAt.load());
}

void TrayStatus::refreshIfStale(TimePoint now, std::function<void()> refresh) {
  bool idle = false;
  // The exchange lets one of several simultaneous callers through. The flag must be cleared on
  // every way out, a throwing refresh or a refused push included, or no refresh would start again.
  if (stale(now) && m_refreshing.compare_exchange_strong(idle, true)) {
    const bool queued = m_background.tryPush([this, refresh = std::move(refresh)] {
      try {
        refresh();
      } catch (...) {
        // Out of memory or the like: the next stale tooltip tries again.
      }
      m_refreshing.store(false);
    });
    if (!queued) m_refreshing.store(false);  // no thread to be had; the next tooltip tries again
  }
}

TimerView TrayStatus::view(TimePoint now, std::function<void()> refresh) {
  // Loaded once, before the refresh is queued, so that the snapshot and the tooltip belong
  // together even if the refresh publishes in between.
  std::shared_ptr<const TimerStatus> status = m_status.load();
  refreshIfStale(now, std::move(refresh));
  std::string tooltip = trayTip(status.get(), now);
  return {std::move(status), std::move(tooltip)};
}
