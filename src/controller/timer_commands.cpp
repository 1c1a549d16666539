/*
 * Builds the commands that start, switch, stop or change a timer, without sending them. Each
 * builder first checks the chosen project or session against the workspace in the context, then
 * lets newCommand fill in the shared body members and adds its own. A failed check returns an
 * ApiError in place of the command, so a partly filled one never reaches the caller. The builders
 * dereference workspace.timer without testing it, so the context must hold a timer record.
 */
#include "controller/timer_commands.h"

#include <algorithm>

#include "common/text.h"
#include "controller/routes.h"
#include "controller/timezone.h"
#include "platform/random.h"

namespace {

constexpr const char* kChooseProject = "Choose a project first.";
constexpr const char* kNeedsLocation =
    "This project checks where you are. Start it in the Velkora Time Tracker phone app.";
constexpr const char* kTimerChanged =
    "This timer was already stopped or changed on another device.";
constexpr const char* kNothingToChange = "Nothing to change.";
constexpr const char* kDescriptionTooLong = "Keep the description under 1,000 characters.";
constexpr const char* kUnsupportedChange = "That change is not supported.";
constexpr const char* kActivityUnavailable =
    "That activity is no longer available. Choose another.";

constexpr std::size_t kLongestDescription = 1000;
constexpr std::size_t kMostChanges = 3;

// The project the user chose, if the desktop may start it.
ApiResult<ProjectItem> chosenProject(const WorkspacePayload& workspace, std::string_view id) {
  // An empty or unknown id finds no project and gets the same "choose" message. A project that
  // needs a location is refused for a change as well as for a start, since both come through here.
  const auto it = std::ranges::find(workspace.projects, id, &ProjectItem::id);
  if (it == workspace.projects.end()) return apiError(kChooseProject);
  if (needsLocation(*it)) return apiError(kNeedsLocation);
  return *it;
}

bool isActiveActivity(const WorkspacePayload& workspace, std::string_view id) {
  return std::ranges::any_of(workspace.activities, [&](const ActivityItem& activity) {
    return activity.id == id && !activity.is_archived;
  });
}

// The running session the user acted on, if it is still the one running.
ApiResult<const TimerSession*> runningSession(const TimerState& timer, std::string_view id) {
  // Comparing ids catches a page that is behind: if it shows session A while the workspace already
  // has B running, stopping A is refused and B is left alone.
  if (!timer.active || !timer.session.has_value() || timer.session->id != id) {
    return apiError(kTimerChanged);
  }
  // Points into the caller's timer state, so it is valid only while the command context lives.
  return &*timer.session;
}

// A command with the body members every command starts with.
PendingCommand newCommand(const CommandContext& context, const char* action, std::string label,
                          const char* route, const char* method) {
  const TimerState& timer = *context.workspace.timer;
  // The id is made once per command and stays in the body, so sending the same command again
  // repeats the same id. expected_version is the state version of the workspace these checks were
  // made against.
  return PendingCommand{.Action = action,
                        .Label = std::move(label),
                        .Route = route,
                        .Method = method,
                        .Body = JsonMap{{"command_id", randomUuid()},
                                        {"account_id", context.connection.AccountID},
                                        {"expected_version", timer.state_version}}};
}

// The label falls back from the description to the project name to a fixed text, so it is not
// empty even for a session with neither.
std::string sessionLabel(const TimerSession& session) {
  if (!session.description.empty()) return session.description;
  if (!session.project_name.empty()) return session.project_name;
  return "Running timer";
}

}  // namespace

ApiResult<PendingCommand> startCommand(const CommandContext& context, const std::string& projectId,
                                       const std::string& activityId,
                                       const std::string& description,
                                       const std::string& browserTimezone) {
  const WorkspacePayload& workspace = context.workspace;
  const TimerState& timer = *workspace.timer;
  ASSIGN_OR_RETURN(const ProjectItem project, chosenProject(workspace, projectId));

  // Built as a start first; the end of the function turns it into a switch if a timer is running.
  // The empty method is sent as POST by TimerOutbox.
  PendingCommand command = newCommand(context, "start", project.name, route::kTimerStart, "");
  command.Body["project_id"] = project.id;
  // Taken from the service's clock, not the computer's, so a wrong local clock does not shift the
  // start. refreshStaleStart later compares this value with the service's time.
  if (!timer.server_time.empty()) command.Body["client_occurred_at"] = timer.server_time;
  // A description of spaces alone counts as none: the member is left out and the project name
  // stays as the label. Otherwise "  Call  " is sent, and shown as the label, as "Call".
  if (const auto text = trimSpace(description); !text.empty()) {
    command.Body["description"] = std::string(text);
    command.Label = text;
  }
  if (const auto activity = trimSpace(activityId); !activity.empty()) {
    if (!isActiveActivity(workspace, activity)) return apiError(kActivityUnavailable);
    command.Body["activity_id"] = std::string(activity);
  }
  // The workspace's zone wins over the browser's. If neither is a valid name, the command goes
  // without a timezone member.
  if (workspace.settings.has_value() && isTimezoneName(workspace.settings->timezone)) {
    command.Body["timezone"] = workspace.settings->timezone;
  } else if (isTimezoneName(browserTimezone)) {
    command.Body["timezone"] = browserTimezone;
  }
  // Only the action, the route and the session being replaced differ from a start; the body
  // members set above are kept.
  if (timer.active && timer.session.has_value()) {
    command.Action = "switch";
    command.Route = route::kTimerSwitch;
    command.Body["session_id"] = timer.session->id;
  }
  return command;
}

ApiResult<PendingCommand> stopCommand(const CommandContext& context, const std::string& sessionId) {
  const TimerState& timer = *context.workspace.timer;
  ASSIGN_OR_RETURN(const TimerSession* session, runningSession(timer, sessionId));
  PendingCommand command =
      newCommand(context, "stop", sessionLabel(*session), route::kTimerStop, "");
  command.Body["session_id"] = session->id;
  if (!timer.server_time.empty()) command.Body["client_occurred_at"] = timer.server_time;
  return command;
}

ApiResult<PendingCommand> changeCommand(const CommandContext& context, const std::string& sessionId,
                                        const std::map<std::string, std::string>& changes) {
  const WorkspacePayload& workspace = context.workspace;
  ASSIGN_OR_RETURN(const TimerSession* session, runningSession(*workspace.timer, sessionId));
  if (changes.empty() || changes.size() > kMostChanges) return apiError(kNothingToChange);

  PendingCommand command =
      newCommand(context, "change", sessionLabel(*session), route::kTimer, "PATCH");
  command.Body["session_id"] = session->id;
  // The map is walked in name order, activity_id, description, project_id, and the first failure
  // ends the call. With both a bad activity and a bad project, the user is told about the
  // activity.
  for (const auto& [name, rawValue] : changes) {
    const std::string value(trimSpace(rawValue));
    if (name == "project_id") {
      // Unlike the other two, a project cannot be cleared: an empty value goes through the same
      // lookup instead of becoming null.
      ASSIGN_OR_RETURN(const ProjectItem project, chosenProject(workspace, value));
      command.Body["project_id"] = project.id;
    } else if (name == "activity_id") {
      if (!value.empty() && !isActiveActivity(workspace, value)) {
        return apiError(kActivityUnavailable);
      }
      // Null asks for the activity to be cleared, whereas a member left out of the body means no
      // change was requested.
      command.Body["activity_id"] = value.empty() ? Json(nullptr) : Json(value);
    } else if (name == "description") {
      // Counted after trimming, so surrounding spaces do not use up the limit: 1000 characters
      // pass, 1001 are refused.
      if (countCharacters(value) > kLongestDescription) return apiError(kDescriptionTooLong);
      command.Body["description"] = value.empty() ? Json(nullptr) : Json(value);
    } else {
      return apiError(kUnsupportedChange);
    }
  }
  return command;
}
