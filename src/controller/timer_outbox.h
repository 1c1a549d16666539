#pragma once

#include <optional>

#include "common/json.h"
#include "common/rfc3339.h"
#include "controller/api_error.h"
#include "controller/connection_store.h"
#include "controller/service_client.h"
#include "controller/stored_connection.h"

// The one-slot outbox of timer commands: a command is saved in connection.dat (`Pending`)
// before it is sent, sent exactly as saved, and stays until the service confirms it or
// refuses it for good, or the user discards it. Results are the page's
// {"completed": true, "warnings": [...]}. A 401 from the service is returned as it is and
// leaves the outbox alone: the caller signs out. Not thread-safe: its owner serialises calls.
class TimerOutbox {
 public:
  TimerOutbox(ServiceClient& service, ConnectionStore& store);

  // Puts `command` into `connection`'s outbox, saves it, then sends it; nothing is sent when
  // the save fails.
  ApiResult<JsonMap> sendNew(StoredConnection& connection, PendingCommand command);
  // Sends the waiting command again, renewed first (and saved) when it is a stale start;
  // `serviceNow` is the service's clock as this computer last measured it.
  ApiResult<JsonMap> retry(StoredConnection& connection, TimePoint serviceNow);
  // Forgets the waiting command without telling the service: {"discarded": …}.
  ApiResult<JsonMap> discard(StoredConnection& connection);

 private:
  // Sends the outbox's command and settles it by the answer.
  ApiResult<JsonMap> sendPending(StoredConnection& connection);

  ServiceClient& m_service;
  ConnectionStore& m_store;
};

// Renews a start or switch that has waited more than 300 s since the moment it was asked
// for (its `client_occurred_at`, a time by the service's clock) at `serviceNow`: that member
// is dropped and the command gets a new command id. True when it changed `command`; stop and
// change commands never change.
bool refreshStaleStart(std::optional<PendingCommand>& command, TimePoint serviceNow);
