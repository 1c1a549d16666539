#include "controller/workspace_state.h"

#include <algorithm>

#include "controller/timezone.h"

namespace {

Json pendingJson(const StoredConnection& connection) {
  if (!connection.Pending.has_value()) return nullptr;
  return JsonMap{{"action", connection.Pending->Action}, {"label", connection.Pending->Label}};
}

// The members the error form and the ready form share.
JsonMap connectedState(const StoredConnection& connection, const std::string& accountId,
                       bool ready) {
  return JsonMap{{"connected", true},
                 {"ready", ready},
                 {"accountId", accountId},
                 {"pending", pendingJson(connection)}};
}

}  // namespace

JsonMap signedOutState(JsonMap signIn, std::string notice) {
  return JsonMap{
      {"connected", false}, {"signIn", std::move(signIn)}, {"notice", std::move(notice)}};
}

JsonMap errorState(const StoredConnection& connection, const std::vector<AccountItem>& accounts,
                   const std::string& error) {
  JsonMap state = connectedState(connection, connection.AccountID, /*ready=*/false);
  state["accounts"] = accounts.empty() ? Json(nullptr) : encodeRecord(accounts);
  state["error"] = error;
  return state;
}

JsonMap readyState(const StoredConnection& connection, WorkspacePayload workspace,
                   const std::vector<AccountItem>& accounts, std::string notice) {
  std::erase_if(workspace.activities,
                [](const ActivityItem& activity) { return activity.is_archived; });
  JsonMap state = connectedState(connection, workspace.account.id, /*ready=*/true);
  state["accounts"] = encodeRecord(accounts);
  state["enabled"] = workspace.module.enabled;
  state["canEnable"] = workspace.module.can_enable;
  state["timer"] = encodeRecord(workspace.timer);
  state["projects"] = encodeRecord(workspace.projects);
  state["activities"] = encodeRecord(workspace.activities);
  state["today"] = encodeRecord(workspace.today);
  state["user"] = encodeRecord(workspace.user);
  state["targetSeconds"] = std::int64_t{0};
  state["timezone"] = "";
  if (const auto& settings = workspace.settings; settings.has_value()) {
    state["targetSeconds"] = settings->daily_target_seconds;
    if (isTimezoneName(settings->timezone)) state["timezone"] = settings->timezone;
  }
  state["recent"] = encodeRecord(workspace.recent);
  state["notice"] = std::move(notice);
  return state;
}
