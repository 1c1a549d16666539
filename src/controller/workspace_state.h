#pragma once

#include <string>
#include <vector>

#include "common/json.h"
#include "controller/records.h"
#include "controller/stored_connection.h"

// The state object the page draws from, in its three forms, as JSON text (members in sorted
// order, as every map-shaped object is written). Pure: no service, no file.

// Signed out: `signIn` is the sign-in step's own member, `notice` the one-shot notice.
std::string signedOutState(JsonMap signIn, std::string notice);

// Signed in, but the workspace could not be loaded: `error` says why. `accounts` is the
// cached workspace list, null when not known yet.
std::string errorState(const StoredConnection& connection, const std::vector<AccountItem>& accounts,
                       const std::string& error);

// The loaded workspace (its archived activities left out) for `connection`, with the
// workspace list `accounts` and the one-shot `notice`. Written straight from the records,
// each list let go once written, so a large workspace is never held twice over.
std::string readyState(const StoredConnection& connection, WorkspacePayload workspace,
                       const std::vector<AccountItem>& accounts, const std::string& notice);
