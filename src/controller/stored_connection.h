#pragma once

#include <optional>
#include <string>

#include "common/json.h"
#include "common/json_record.h"

// The one timer command the service has not confirmed yet, kept until it is settled.
struct PendingCommand {
  std::string Action;  // "start", "switch", "stop" or "change"
  std::string Label;   // short text naming the command for the user
  std::string Route;   // the service route it is sent to
  std::string Method;  // HTTP method; empty means POST
  JsonMap Body;        // the request body members, exactly as they will be sent again

  static constexpr auto kFields = std::make_tuple(
      field("action", &PendingCommand::Action), field("label", &PendingCommand::Label),
      field("route", &PendingCommand::Route), field("method", &PendingCommand::Method, kOmitEmpty),
      field("body", &PendingCommand::Body));
};

// What connection.dat holds: the sign-in and at most one pending command.
struct StoredConnection {
  std::string Token;                      // the user's API token; a file without one is unreadable
  std::string AccountID;                  // the chosen workspace; may be empty
  std::optional<PendingCommand> Pending;  // always written; null when there is none

  static constexpr auto kFields = std::make_tuple(field("token", &StoredConnection::Token),
                                                  field("accountId", &StoredConnection::AccountID),
                                                  field("pending", &StoredConnection::Pending));
};
