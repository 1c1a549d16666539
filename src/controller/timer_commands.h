#pragma once

#include <map>
#include <string>

#include "controller/api_error.h"
#include "controller/records.h"
#include "controller/stored_connection.h"

// What a timer command is built from: the stored sign-in and the workspace just fetched.
struct CommandContext {
  StoredConnection connection;
  WorkspacePayload workspace;  // has a timer record
};

// The timer commands the page asks for, built and checked against the workspace as the
// service last showed it; each gets a new command id. Nothing is saved or sent here.

// Starts a timer on `projectId`, or switches to it when one runs. `browserTimezone` is used
// when the workspace names no valid time zone of its own.
ApiResult<PendingCommand> startCommand(const CommandContext& context, const std::string& projectId,
                                       const std::string& activityId,
                                       const std::string& description,
                                       const std::string& browserTimezone);

// Stops the running session `sessionId`.
ApiResult<PendingCommand> stopCommand(const CommandContext& context, const std::string& sessionId);

// Changes the running session `sessionId`: one to three of project_id, activity_id,
// description (an empty activity or description clears it).
ApiResult<PendingCommand> changeCommand(const CommandContext& context, const std::string& sessionId,
                                        const std::map<std::string, std::string>& changes);
