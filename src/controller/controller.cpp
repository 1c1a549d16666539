#include "controller/controller.h"

#include "controller/service_origin.h"

Controller::Controller(std::string storePath, std::string origin,
                       std::unique_ptr<HttpClient> client, Clock& clock)
    : m_storePath(std::move(storePath)),
      m_client(std::move(client)),
      m_origin(std::move(origin)),
      m_clock(clock) {}

Controller::~Controller() {
  if (m_refreshTask.joinable()) m_refreshTask.join();
}

std::unique_ptr<Controller> newController(const std::string& storePath) {
  return std::make_unique<Controller>(storePath, serviceOrigin(),
                                      newHttpClient({.timeout = std::chrono::seconds(20),
                                                     .bodyLimit = kServiceAnswerLimit,
                                                     .extraCaFile = serviceCaFile()}));
}

TimePoint Controller::now() const {
  return TimePoint(std::chrono::nanoseconds(m_clock.wallNanos()));
}

std::string Controller::takeNotice() { return std::exchange(m_notice, std::string()); }

void Controller::recordStatus(const WorkspacePayload& workspace) {
  auto status = std::make_shared<TimerStatus>();
  status->state = "idle";
  status->checked = now();
  const auto& timer = workspace.timer;
  if (workspace.module.enabled && timer.has_value() && timer->active &&
      timer->session.has_value()) {
    const TimerSession& session = *timer->session;
    status->state = "running";
    status->label = session.description.empty() ? session.project_name : session.description;
    if (auto started = parseRfc3339(session.started_at); started.has_value()) {
      status->startedAt = *started;
    }
    if (auto serverTime = parseRfc3339(timer->server_time); serverTime.has_value()) {
      status->offset = saturatingDifference(*serverTime, status->checked);
    }
  }
  m_status.store(std::move(status));
}

void Controller::recordSignedOut() {
  auto status = std::make_shared<TimerStatus>();
  status->state = "signedOut";
  status->checked = now();
  m_status.store(std::move(status));
}
