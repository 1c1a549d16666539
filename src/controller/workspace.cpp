// The state object the page draws from (Load), the two service reads it is made of, and the
// account operations: choosing a workspace, turning Time Tracker on, signing out.
#include "common/url.h"
#include "controller/controller.h"
#include "controller/routes.h"
#include "controller/timezone.h"
#include "platform/files.h"

namespace {

constexpr const char* kUnexpectedWorkspace =
    "Velkora returned an unexpected Time Tracker response.";
constexpr const char* kUnexpectedAccounts = "Velkora returned an unexpected account list.";
constexpr const char* kPendingBlocksSwitch =
    "Send or discard your last timer action before switching workspace.";
constexpr const char* kNotThisSignIn = "This sign-in cannot use that workspace.";
constexpr const char* kWorkspaceChanged = "The workspace changed. Try again.";
constexpr const char* kCouldNotRemove = "Could not remove your saved sign-in from this computer.";
constexpr const char* kSignedOut = "Signed out.";
constexpr const char* kSignedOutHereOnly =
    "Signed out on this computer. Velkora could not be reached to end the session there.";

// Gives null, not a missing member, when nothing is waiting, so "pending" is present in both
// connected forms.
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

ApiResult<WorkspacePayload> Controller::fetchWorkspace(const std::string& token,
                                                       const std::string& accountId) {
  // With an empty id the query is left off and the service picks its default workspace; loadLocked
  // relies on this for its second try.
  std::string path = route::kWorkspace;
  if (!accountId.empty()) path += "?account_id=" + escapeQueryComponent(accountId);
  ASSIGN_OR_RETURN(const auto answer, apiCall(token, path, "GET", std::nullopt));
  auto workspace = decodeAnswer<WorkspacePayload>(answer);
  // An answer that decodes but has no account id is refused too, since loadLocked compares that id
  // with the stored one and saves it.
  if (!workspace.has_value() || workspace->account.id.empty()) {
    return apiError(kUnexpectedWorkspace);
  }
  return std::move(*workspace);
}

ApiResult<std::vector<AccountItem>> Controller::fetchAccounts(const std::string& token,
                                                              const AccountItem& current) {
  // On success the list is never empty: a 403 or an empty answer gives a list holding just
  // `current`. Other failures, and an answer that does not decode, go back as errors.
  const auto answer = apiCall(token, route::kAccounts, "GET", std::nullopt);
  if (!answer.has_value()) {
    if (answer.error().Status == 403) return std::vector<AccountItem>{current};
    return std::unexpected(answer.error());
  }
  auto accounts = decodeAnswer<AccountsAnswer>(*answer);
  if (!accounts.has_value()) return apiError(kUnexpectedAccounts);
  if (accounts->data.empty()) return std::vector<AccountItem>{current};
  return std::move(accounts->data);
}

JsonMap Controller::Load(bool refresh) {
  std::lock_guard lock(m_mu);
  // loadLocked takes no lock itself, so m_mu must be held by its caller; it stays held across the
  // service reads too.
  return loadLocked(refresh);
}

JsonMap Controller::loadLocked(bool refresh) {
  // An empty sign-in step is shown as "email", the first form the page needs when no sign-in has
  // begun.
  const auto signedOutState = [this] {
    recordSignedOut();
    return JsonMap{{"connected", false},
                   {"signIn", JsonMap{{"step", m_signIn.Step.empty() ? "email" : m_signIn.Step},
                                      {"email", m_signIn.Email},
                                      {"message", m_signIn.Message}}},
                   {"notice", takeNotice()}};
  };
  auto connection = readConnection();
  if (!connection.has_value()) return signedOutState();

  // Reads `connection` at the time of the call, so it must not run before the check above. It does
  // not take the notice, which is left for a later signed-out or ready state.
  const auto errorState = [&](const std::string& error) {
    JsonMap state = connectedState(*connection, connection->AccountID, /*ready=*/false);
    state["accounts"] = m_accounts.empty() ? Json(nullptr) : encodeRecord(m_accounts);
    state["error"] = error;
    return state;
  };

  auto workspace = fetchWorkspace(connection->Token, connection->AccountID);
  // A workspace this sign-in can no longer open: fall back to the service's default.
  if (!workspace.has_value() && workspace.error().Status == 403 && workspace.error().Code.empty() &&
      !connection->AccountID.empty()) {
    workspace = fetchWorkspace(connection->Token, "");
    refresh = true;
  }
  // Covers a 401 from either try. signOutLocked must come first, because the state built after it
  // reads the notice and the sign-in fields.
  if (!workspace.has_value() && workspace.error().Status == 401) {
    signOutLocked(kSignedOutByServiceNotice);
    return signedOutState();
  }
  if (!workspace.has_value()) return errorState(workspace.error().Error());

  // The service's answer decides which workspace is open. With "a1" stored and "a2" answered, "a2"
  // is saved and used from here on; the same happens when the stored id is empty. The copy in
  // memory changes only after the save succeeds, so on failure the error state still carries the
  // stored id.
  if (workspace->account.id != connection->AccountID) {
    StoredConnection corrected = *connection;
    corrected.AccountID = workspace->account.id;
    if (auto saved = saveConnection(corrected); !saved.has_value()) {
      return errorState(saved.error().Error());
    }
    *connection = std::move(corrected);
    refresh = true;
  }
  // The list is read only when asked for, when the workspace changed above, or when none is
  // cached. A failed read is not an error here: the list already held stays in use.
  if (refresh || m_accounts.empty()) {
    if (auto accounts = fetchAccounts(connection->Token, workspace->account);
        accounts.has_value()) {
      m_accounts = std::move(*accounts);
    }
  }
  // With no list to be had, the open workspace stands in as the only entry, so the ready state
  // never has an empty list.
  if (m_accounts.empty()) m_accounts.push_back(workspace->account);
  std::erase_if(workspace->activities,
                [](const ActivityItem& activity) { return activity.is_archived; });
  recordStatus(*workspace);

  JsonMap state = connectedState(*connection, workspace->account.id, /*ready=*/true);
  state["accounts"] = encodeRecord(m_accounts);
  state["enabled"] = workspace->module.enabled;
  state["canEnable"] = workspace->module.can_enable;
  state["timer"] = encodeRecord(workspace->timer);
  state["projects"] = encodeRecord(workspace->projects);
  state["activities"] = encodeRecord(workspace->activities);
  state["today"] = encodeRecord(workspace->today);
  state["user"] = encodeRecord(workspace->user);
  // Without settings the page gets 0 and "". A time zone that fails the pattern also leaves "",
  // while the target is still taken.
  state["targetSeconds"] = std::int64_t{0};
  state["timezone"] = "";
  if (const auto& settings = workspace->settings; settings.has_value()) {
    state["targetSeconds"] = settings->daily_target_seconds;
    if (timezonePattern.matches(settings->timezone)) state["timezone"] = settings->timezone;
  }
  state["recent"] = encodeRecord(workspace->recent);
  state["notice"] = takeNotice();
  return state;
}

ApiResult<JsonMap> Controller::SelectAccount(const std::string& accountId) {
  std::lock_guard lock(m_mu);
  auto connection = readConnection();
  if (!connection.has_value()) return apiError(kSignInFirst);
  // The waiting action is kept in the same record as AccountID, so the id must not change under
  // it.
  if (connection->Pending.has_value()) return apiError(kPendingBlocksSwitch);
  // The id is checked against the cached list, without asking the service; while that list is
  // empty every id is refused.
  if (std::ranges::none_of(m_accounts,
                           [&](const AccountItem& account) { return account.id == accountId; })) {
    return apiError(kNotThisSignIn);
  }
  // Only the stored id changes here. The workspace itself is fetched by the next load, which
  // corrects the id if the service answers with another.
  connection->AccountID = accountId;
  RETURN_IF_ERROR(saveConnection(*connection));
  return JsonMap{{"selected", true}};
}

ApiResult<JsonMap> Controller::Enable(const std::string& accountId) {
  std::lock_guard lock(m_mu);
  const auto connection = readConnection();
  if (!connection.has_value()) return apiError(kSignInFirst);
  // The caller names the workspace it means. If another one has been stored since, nothing is
  // sent, so Time Tracker is not turned on in the wrong workspace.
  if (accountId != connection->AccountID) return apiError(kWorkspaceChanged);
  const auto answer = apiCall(connection->Token, route::kEnable, "POST",
                              JsonMap{{"account_id", connection->AccountID}});
  if (!answer.has_value()) {
    // A 401 also ends the sign-in here, and the caller still receives the error.
    if (answer.error().Status == 401) signOutLocked(kSignedOutByServiceNotice);
    return std::unexpected(answer.error());
  }
  return JsonMap{{"enabled", true}};
}

ApiResult<JsonMap> Controller::Disconnect() {
  std::lock_guard lock(m_mu);
  // Stays true when there is no stored sign-in, and when the service answers 401, as the session
  // is then over already. Any other failure, such as a 500, makes it false and selects the notice
  // that speaks of this computer only.
  bool revoked = true;
  if (const auto connection = readConnection(); connection.has_value()) {
    const auto answer = apiCall(connection->Token, route::kLogout, "POST", std::nullopt);
    if (!answer.has_value()) revoked = answer.error().Status == 401;
  }
  // Comes before signOutLocked: if the file can't be removed, the caller gets the error and no
  // "Signed out." notice is set. A file that is already gone counts as removed.
  if (!removeFile(m_storePath).has_value()) return apiError(kCouldNotRemove);
  signOutLocked(revoked ? kSignedOut : kSignedOutHereOnly);
  return JsonMap{{"connected", false}, {"revoked", revoked}};
}
