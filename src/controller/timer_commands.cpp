// Timer commands (start, switch, stop, change) and the one-slot outbox that keeps a command
// in connection.dat from before it is sent until the service has settled it.
#include "controller/timer_commands.h"

#include <algorithm>

#include "common/text.h"
#include "controller/controller.h"
#include "controller/routes.h"
#include "controller/timezone.h"
#include "platform/random.h"

namespace {

constexpr const char* kCommandWaiting =
    "Your last timer action has not reached Velkora yet. Try it again or discard it first.";
constexpr const char* kWorkspaceChanged = "The workspace changed. Check the timer and try again.";
constexpr const char* kTrackerOff = "Time Tracker is not turned on for this workspace.";
constexpr const char* kChooseProject = "Choose a project first.";
constexpr const char* kNeedsLocation =
    "This project checks where you are. Start it in the Velkora Time Tracker phone app.";
constexpr const char* kTimerChanged =
    "This timer was already stopped or changed on another device.";
constexpr const char* kNothingToChange = "Nothing to change.";
constexpr const char* kDescriptionTooLong = "Keep the description under 1,000 characters.";
constexpr const char* kUnsupportedChange = "That change is not supported.";
constexpr const char* kSignedOutUnsent =
    "You have been signed out of Velkora, so your last timer action was not sent. Sign in and "
    "check the timer.";
constexpr const char* kStartTooOld =
    "That timer start is more than a day old, so Velkora did not record it. Start the timer "
    "again if you still need it.";
constexpr const char* kIncompleteAnswer =
    "Velkora's answer was incomplete. Try the timer action again.";
constexpr const char* kNothingWaiting = "There is no timer action waiting to be sent.";

constexpr std::size_t kLongestDescription = 1000;
constexpr std::size_t kMostChanges = 3;
// A start or switch resent later than this is sent without the moment it was asked for.
constexpr auto kStaleStart = std::chrono::seconds(300);

struct Warning {
  std::string_view code;
  const char* message;
};
constexpr Warning kWarningMessages[] = {
    {"overlaps_entry",
     "This timer overlaps time you already logged. Check today's entries on Velkora."},
    {"long_session", "That timer ran for over 16 hours. Check the entry on Velkora."},
    {"outside_geofence", "This project expected you to be on site."},
};

std::unexpected<ApiError> activityUnavailable() {
  return apiError("That activity is no longer available. Choose another.");
}

// The project the user chose, if the desktop may start it.
ApiResult<const ProjectItem*> chosenProject(const WorkspacePayload& workspace,
                                            std::string_view id) {
  const auto it = std::ranges::find(workspace.projects, id, &ProjectItem::id);
  if (it == workspace.projects.end()) return apiError(kChooseProject);
  if (needsLocation(*it)) return apiError(kNeedsLocation);
  return &*it;
}

bool isActiveActivity(const WorkspacePayload& workspace, std::string_view id) {
  return std::ranges::any_of(workspace.activities, [&](const ActivityItem& activity) {
    return activity.id == id && !activity.is_archived;
  });
}

// The running session the user acted on, if it is still the one running.
ApiResult<const TimerSession*> runningSession(const TimerState& timer, std::string_view id) {
  if (!timer.active || !timer.session.has_value() || timer.session->id != id) {
    return apiError(kTimerChanged);
  }
  return &*timer.session;
}

// The body members every command starts with.
JsonMap commandBody(const StoredConnection& connection, const TimerState& timer) {
  return JsonMap{{"command_id", randomUUID()},
                 {"account_id", connection.AccountID},
                 {"expected_version", timer.state_version}};
}

std::string sessionLabel(const TimerSession& session) {
  if (!session.description.empty()) return session.description;
  if (!session.project_name.empty()) return session.project_name;
  return "Running timer";
}

}  // namespace

bool refreshStaleStart(std::optional<PendingCommand>& command, TimePoint now) {
  if (!command.has_value() || (command->Action != "start" && command->Action != "switch")) {
    return false;
  }
  const auto it = command->Body.find("client_occurred_at");
  if (it == command->Body.end() || !it->second.is_string()) return false;
  const auto askedAt = parseRfc3339(it->second.get<std::string>());
  // Compared without subtracting the two: centuries apart, that would overflow.
  if (!askedAt.has_value() || !(*askedAt < now - kStaleStart)) return false;
  command->Body.erase(it);
  command->Body["command_id"] = randomUUID();
  return true;
}

ApiResult<CommandContext> Controller::connectionForCommand(const std::string& accountId) {
  auto connection = readConnection();
  if (!connection.has_value()) return apiError(kSignInFirst);
  if (connection->Pending.has_value()) return apiError(kCommandWaiting);
  if (accountId != connection->AccountID) return apiError(kWorkspaceChanged);
  auto workspace = fetchWorkspace(connection->Token, connection->AccountID);
  if (!workspace.has_value()) {
    if (workspace.error().Status == 401) signOutLocked(kSignedOutByServiceNotice);
    return std::unexpected(workspace.error());
  }
  if (!workspace->module.enabled || !workspace->timer.has_value()) return apiError(kTrackerOff);
  return CommandContext{std::move(*connection), std::move(*workspace)};
}

ApiResult<JsonMap> Controller::Start(const std::string& accountId, const std::string& projectId,
                                     const std::string& activityId, const std::string& description,
                                     const std::string& browserTimezone) {
  std::lock_guard lock(m_mu);
  ASSIGN_OR_RETURN(auto context, connectionForCommand(accountId));
  const WorkspacePayload& workspace = context.workspace;
  const TimerState& timer = *workspace.timer;
  ASSIGN_OR_RETURN(const ProjectItem* project, chosenProject(workspace, projectId));

  PendingCommand command{.Action = "start",
                         .Label = project->name,
                         .Route = route::kTimerStart,
                         .Method = "",
                         .Body = commandBody(context.connection, timer)};
  command.Body["project_id"] = project->id;
  if (!timer.server_time.empty()) command.Body["client_occurred_at"] = timer.server_time;
  if (const auto text = trimSpace(description); !text.empty()) {
    command.Body["description"] = std::string(text);
    command.Label = text;
  }
  if (const auto activity = trimSpace(activityId); !activity.empty()) {
    if (!isActiveActivity(workspace, activity)) return activityUnavailable();
    command.Body["activity_id"] = std::string(activity);
  }
  if (workspace.settings.has_value() && timezonePattern.matches(workspace.settings->timezone)) {
    command.Body["timezone"] = workspace.settings->timezone;
  } else if (timezonePattern.matches(browserTimezone)) {
    command.Body["timezone"] = browserTimezone;
  }
  if (timer.active && timer.session.has_value()) {
    command.Action = "switch";
    command.Route = route::kTimerSwitch;
    command.Body["session_id"] = timer.session->id;
  }
  return sendNewLocked(context.connection, std::move(command));
}

ApiResult<JsonMap> Controller::Stop(const std::string& accountId, const std::string& sessionId) {
  std::lock_guard lock(m_mu);
  ASSIGN_OR_RETURN(auto context, connectionForCommand(accountId));
  const TimerState& timer = *context.workspace.timer;
  ASSIGN_OR_RETURN(const TimerSession* session, runningSession(timer, sessionId));
  PendingCommand command{.Action = "stop",
                         .Label = sessionLabel(*session),
                         .Route = route::kTimerStop,
                         .Method = "",
                         .Body = commandBody(context.connection, timer)};
  command.Body["session_id"] = session->id;
  if (!timer.server_time.empty()) command.Body["client_occurred_at"] = timer.server_time;
  return sendNewLocked(context.connection, std::move(command));
}

ApiResult<JsonMap> Controller::Update(const std::string& accountId, const std::string& sessionId,
                                      const std::map<std::string, std::string>& changes) {
  std::lock_guard lock(m_mu);
  ASSIGN_OR_RETURN(auto context, connectionForCommand(accountId));
  const WorkspacePayload& workspace = context.workspace;
  const TimerState& timer = *workspace.timer;
  ASSIGN_OR_RETURN(const TimerSession* session, runningSession(timer, sessionId));
  if (changes.empty() || changes.size() > kMostChanges) return apiError(kNothingToChange);

  PendingCommand command{.Action = "change",
                         .Label = sessionLabel(*session),
                         .Route = route::kTimer,
                         .Method = "PATCH",
                         .Body = commandBody(context.connection, timer)};
  command.Body["session_id"] = session->id;
  for (const auto& [name, rawValue] : changes) {
    const std::string value(trimSpace(rawValue));
    if (name == "project_id") {
      ASSIGN_OR_RETURN(const ProjectItem* project, chosenProject(workspace, value));
      command.Body["project_id"] = project->id;
    } else if (name == "activity_id") {
      if (!value.empty() && !isActiveActivity(workspace, value)) return activityUnavailable();
      command.Body["activity_id"] = value.empty() ? Json(nullptr) : Json(value);
    } else if (name == "description") {
      if (countCharacters(value) > kLongestDescription) return apiError(kDescriptionTooLong);
      command.Body["description"] = value.empty() ? Json(nullptr) : Json(value);
    } else {
      return apiError(kUnsupportedChange);
    }
  }
  return sendNewLocked(context.connection, std::move(command));
}

ApiResult<JsonMap> Controller::sendNewLocked(StoredConnection& connection, PendingCommand command) {
  connection.Pending = std::move(command);
  RETURN_IF_ERROR(saveConnection(connection));
  return sendPendingLocked(connection);
}

ApiResult<JsonMap> Controller::sendPendingLocked(StoredConnection& connection) {
  if (!connection.Pending.has_value()) return apiError(kNothingWaiting);
  const PendingCommand& command = *connection.Pending;
  const auto answer = apiCall(connection.Token, command.Route,
                              command.Method.empty() ? "POST" : command.Method, command.Body);
  if (!answer.has_value()) {
    ApiError error = answer.error();
    if (error.Status == 401) {
      signOutLocked(kSignedOutUnsent);
      return std::unexpected(std::move(error));
    }
    if (!confirmedFailure(error)) return std::unexpected(std::move(error));
    if ((command.Action == "start" || command.Action == "switch") &&
        error.Code == "occurred_at_too_old") {
      error.Message = kStartTooOld;
      error.HasServerMessage = true;
    }
    connection.Pending.reset();
    (void)saveConnection(connection);  // refused for good either way
    return std::unexpected(std::move(error));
  }
  const auto decoded = decodeAnswer<CommandAnswer>(*answer);
  if (!decoded.has_value() || !isConfirmed(*decoded)) return apiError(kIncompleteAnswer);
  connection.Pending.reset();
  RETURN_IF_ERROR(saveConnection(connection));
  Json warnings = Json::array();
  for (const std::string& code : decoded->warnings) {
    const auto it = std::ranges::find(kWarningMessages, code, &Warning::code);
    if (it != std::end(kWarningMessages)) warnings.push_back(it->message);
  }
  return JsonMap{{"completed", true}, {"warnings", std::move(warnings)}};
}

ApiResult<JsonMap> Controller::Retry() {
  std::lock_guard lock(m_mu);
  auto connection = readConnection();
  if (!connection.has_value()) return apiError(kSignInFirst);
  if (refreshStaleStart(connection->Pending, now())) {
    RETURN_IF_ERROR(saveConnection(*connection));
  }
  return sendPendingLocked(*connection);
}

ApiResult<JsonMap> Controller::Discard() {
  std::lock_guard lock(m_mu);
  auto connection = readConnection();
  if (!connection.has_value() || !connection->Pending.has_value()) {
    return JsonMap{{"discarded", false}};
  }
  connection->Pending.reset();
  RETURN_IF_ERROR(saveConnection(*connection));
  return JsonMap{{"discarded", true}};
}
