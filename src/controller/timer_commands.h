#pragma once

#include <optional>

#include "common/rfc3339.h"
#include "controller/stored_connection.h"

// Renews a start or switch that has waited more than 300 s since the moment it was asked
// for (its `client_occurred_at`): that member is dropped and the command gets a new command
// id. True when it changed `command`; stop and change commands never change.
bool refreshStaleStart(std::optional<PendingCommand>& command, TimePoint now);
