#include "controller/tray_status.h"

#include "controller/tray_tip.h"

namespace {

constexpr auto kStaleAfter = std::chrono::seconds(90);

bool staleAt(const TimerStatus* status, TimePoint now, std::int64_t expiredAt) {
  return status == nullptr || now < status->checked ||
         saturatingDifference(now, status->checked) > kStaleAfter ||
         status->checked.time_since_epoch().count() < expiredAt;
}

}  // namespace

TrayStatus::TrayStatus() = default;

TrayStatus::~TrayStatus() { m_background.stopAndWait(); }

void TrayStatus::recordWorkspace(const WorkspacePayload& workspace, TimePoint now) {
  auto status = std::make_shared<TimerStatus>();
  status->state = TrayState::kIdle;
  status->checked = now;
  const auto& timer = workspace.timer;
  if (workspace.module.enabled && timer.has_value() && timer->active &&
      timer->session.has_value()) {
    const TimerSession& session = *timer->session;
    status->state = TrayState::kRunning;
    status->label = session.description.empty() ? session.project_name : session.description;
    if (auto started = parseRfc3339(session.started_at); started.has_value()) {
      status->startedAt = *started;
    }
    if (auto serverTime = parseRfc3339(timer->server_time); serverTime.has_value()) {
      status->offset = saturatingDifference(*serverTime, now);
    }
  }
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

std::string TrayStatus::tooltip(TimePoint now, std::function<void()> refresh) {
  const std::shared_ptr<const TimerStatus> status = m_status.load();
  refreshIfStale(now, std::move(refresh));
  return trayTip(status.get(), now);
}
