/*
 * Runs the operations of the page and the tray over one stored sign-in, one at a time under a
 * single mutex. An operation that needs the sign-in reads it afresh from the store, calls the
 * service with its token, then brings the store, the cached workspace list and the tray snapshot
 * into line with the answer. New timer commands pass through sendNewLocked: local checks, a fresh
 * workspace, a command built from it, the outbox, then the snapshot. A 401 from the service ends
 * in signOutLocked, save in Disconnect, where it counts as already signed out. Methods ending in
 * Locked expect the caller to hold the mutex.
 */
#include "controller/controller.h"

#include <algorithm>
#include <functional>

#include "controller/routes.h"
#include "controller/service_origin.h"
#include "controller/workspace_state.h"

namespace {

constexpr const char* kPendingBlocksSwitch =
    "Send or discard your last timer action before switching workspace.";
constexpr const char* kNotThisSignIn = "This sign-in cannot use that workspace.";
// Turning Time Tracker on for a workspace that is no longer the stored one.
constexpr const char* kWorkspaceChanged = "The workspace changed. Try again.";
// A timer command for a workspace that is no longer the stored one.
constexpr const char* kWorkspaceChangedCheckTimer =
    "The workspace changed. Check the timer and try again.";
constexpr const char* kCommandWaiting =
    "Your last timer action has not reached Velkora yet. Try it again or discard it first.";
constexpr const char* kTrackerOff = "Time Tracker is not turned on for this workspace.";
constexpr const char* kSignedOut = "Signed out.";
// For a logout call that failed with something other than a 401: the sign-in is gone here, but the
// session may live on at the service.
constexpr const char* kSignedOutHereOnly =
    "Signed out on this computer. Velkora could not be reached to end the session there.";
// For a 401 in answer to a timer command. The waiting command is kept in the same file as the
// sign-in, so signing out gives up both, and the user has to be told.
constexpr const char* kSignedOutUnsent =
    "You have been signed out of Velkora, so your last timer action was not sent. Sign in and "
    "check the timer.";

}  // namespace

// `client` must not be null. m_http is declared before m_service, so it is bound while `client`
// still owns the object; moving the pointer into m_service afterwards leaves the object where it
// is. Declaring the two members the other way round would dereference an emptied pointer.
Controller::Controller(std::string storePath, std::string origin,
                       std::unique_ptr<HttpClient> client, Clock& clock)
    : m_clock(clock),
      m_http(*client),
      m_store(std::move(storePath)),
      m_service(std::move(origin), std::move(client)) {}

std::unique_ptr<Controller> newController(const std::string& storePath) {
  return std::make_unique<Controller>(storePath, serviceOrigin(),
                                      newHttpClient({.timeout = std::chrono::seconds(20),
                                                     .bodyLimit = kServiceAnswerLimit,
                                                     .extraCaFile = serviceCaFile()}));
}

// Reads only m_clock, which the mutex does not guard, so the tray methods can call it without the
// lock.
TimePoint Controller::now() const {
  return TimePoint(std::chrono::nanoseconds(m_clock.wallNanos()));
}

TimePoint Controller::serviceNowLocked() const {
  const TimePoint local = now();
  if (!m_serviceOffset.has_value()) return local;
  return TimePoint(saturatingSum(local.time_since_epoch(), *m_serviceOffset));
}

// Every workspace read goes through here, so each one can renew the clock offset. An answer
// without a timer, or with a server_time that does not parse, leaves the earlier offset in place.
ApiResult<WorkspacePayload> Controller::fetchWorkspaceLocked(
    const std::string& token, const std::string& accountId,
    std::optional<ServiceClient::Answer>* accounts) {
  const TimePoint asked = now();
  const SteadyTime sent = m_clock.steadyNow();
  auto workspace = m_service.fetchWorkspace(token, accountId, accounts);
  if (workspace.has_value() && workspace->timer.has_value()) {
    if (const auto serverTime = parseRfc3339(workspace->timer->server_time);
        serverTime.has_value()) {
      // The service read its clock while it handled the request, best taken as the middle of
      // the round trip: against the moment it was sent, the service's clock would look ahead
      // by the whole wait for the answer, and a waiting start be renewed that much too early.
      // The wait is timed on the steady clock, which a change of the wall clock cannot move.
      const TimePoint middle(
          saturatingSum(asked.time_since_epoch(), (m_clock.steadyNow() - sent) / 2));
      // Service time minus local time. Sent at 10:00:00 with the answer 4 s later, the middle is
      // 10:00:02; a server_time of 10:00:32 then gives +30 s, which serviceNowLocked adds to the
      // local clock.
      m_serviceOffset = saturatingDifference(*serverTime, middle);
    }
  }
  return workspace;
}

// The state object ---------------------------------------------------------------------------

std::string Controller::Load(bool refresh) {
  MutexLock lock(m_mu);
  return loadLocked(refresh);
}

// Taking the notice empties it, so it appears in one state object and not again on the next load.
std::string Controller::signedOutLoadLocked() {
  m_tray.recordSignedOut(now());
  return signedOutState(m_signIn.stateJson(), m_store.takeNotice());
}

std::string Controller::loadLocked(bool refresh) {
  auto connection = m_store.readConnection();
  if (!connection.has_value()) return signedOutLoadLocked();

  // The account list, when it is to be read too, travels with the workspace where the
  // connection allows; its answer is read below, in turn, as if it had been asked for then.
  std::optional<ServiceClient::Answer> accountsAnswer;
  auto workspace = fetchWorkspaceLocked(connection->Token, connection->AccountID,
                                        refresh || m_accounts.empty() ? &accountsAnswer : nullptr);
  // A workspace this sign-in can no longer open: fall back to the service's default.
  if (!workspace.has_value() && workspace.error().Status == 403 && workspace.error().Code.empty() &&
      !connection->AccountID.empty()) {
    // An empty id asks for the default workspace. The condition above requires a stored id, since
    // without one this would repeat the request just refused. The cached list may still offer the
    // lost workspace, hence the forced refresh.
    workspace = fetchWorkspaceLocked(connection->Token, "");
    refresh = true;
  }
  // Checked after the fallback, so that a 401 from either request signs out. The notice set here
  // is taken by signedOutLoadLocked at once and reaches the page in this same answer.
  if (!workspace.has_value() && workspace.error().Status == 401) {
    signOutLocked(kSignedOutByServiceNotice);
    return signedOutLoadLocked();
  }
  // The notice is not taken on this path, so it waits for a later load.
  if (!workspace.has_value()) return errorState(*connection, m_accounts, workspace.error().Message);

  // SelectAccount aside, this is where the stored id changes: a stored "a1" answered with "a2" is
  // saved as "a2". Enable and the timer commands compare the page's id with the stored one, so
  // they would refuse the workspace shown if the two differed. The change is made on a copy, so a
  // failed save reports the connection as the file still has it.
  if (workspace->account.id != connection->AccountID) {
    StoredConnection corrected = *connection;
    corrected.AccountID = workspace->account.id;
    if (auto saved = m_store.saveConnection(corrected); !saved.has_value()) {
      return errorState(*connection, m_accounts, saved.error().Message);
    }
    *connection = std::move(corrected);
    refresh = true;
  }
  if (refresh || m_accounts.empty()) {
    // A failed list does not fail the load: the cached list stays, and if that is empty the open
    // workspace becomes its one entry.
    if (auto accounts = m_service.fetchAccounts(connection->Token, workspace->account,
                                                std::move(accountsAnswer));
        accounts.has_value()) {
      m_accounts = std::move(*accounts);
    }
  }
  if (m_accounts.empty()) m_accounts.push_back(workspace->account);
  // Must come before readyState, which is given the workspace by move.
  m_tray.recordWorkspace(*workspace, connection->Pending.has_value(), now());
  return readyState(*connection, std::move(*workspace), m_accounts, m_store.takeNotice());
}

// Workspaces and signing out -----------------------------------------------------------------

ApiResult<JsonMap> Controller::SelectAccount(const std::string& accountId) {
  MutexLock lock(m_mu);
  auto connection = m_store.readConnection();
  if (!connection.has_value()) return apiError(kSignInFirst);
  // The waiting command shares its record with the workspace id; switching would leave it beside
  // the id of another workspace.
  if (connection->Pending.has_value()) return apiError(kPendingBlocksSwitch);
  // Checked against the cache alone, without asking the service, so until a load has filled the
  // list every id is refused.
  if (std::ranges::none_of(m_accounts,
                           [&](const AccountItem& account) { return account.id == accountId; })) {
    return apiError(kNotThisSignIn);
  }
  connection->AccountID = accountId;
  RETURN_IF_ERROR(m_store.saveConnection(*connection));
  return JsonMap{{"selected", true}};
}

ApiResult<JsonMap> Controller::Enable(const std::string& accountId) {
  MutexLock lock(m_mu);
  const auto connection = m_store.readConnection();
  if (!connection.has_value()) return apiError(kSignInFirst);
  if (accountId != connection->AccountID) return apiError(kWorkspaceChanged);
  const auto answer = m_service.apiCall(connection->Token, route::kEnable, "POST",
                                        JsonMap{{"account_id", connection->AccountID}});
  if (!answer.has_value()) {
    if (answer.error().Status == 401) signOutLocked(kSignedOutByServiceNotice);
    return std::unexpected(answer.error());
  }
  return JsonMap{{"enabled", true}};
}

ApiResult<JsonMap> Controller::Disconnect() {
  MutexLock lock(m_mu);
  bool revoked = true;
  if (const auto connection = m_store.readConnection(); connection.has_value()) {
    const auto answer = m_service.apiCall(connection->Token, route::kLogout, "POST", std::nullopt);
    // A 401 means the service no longer knows the token, so there is no session left to end and it
    // counts as revoked. With no stored connection, `revoked` stays true as well.
    if (!answer.has_value()) revoked = answer.error().Status == 401;
  }
  // If the file cannot be deleted, the error is returned before signOutLocked, so the page is not
  // told it is signed out while the sign-in is still on disk.
  RETURN_IF_ERROR(m_store.removeConnection());
  signOutLocked(revoked ? kSignedOut : kSignedOutHereOnly);
  return JsonMap{{"connected", false}, {"revoked", revoked}};
}

void Controller::signOutLocked(const std::string& notice) {
  (void)m_store.removeConnection();
  m_store.setNotice(notice);
  m_accounts.clear();
  m_signIn.reset();
  m_tray.recordSignedOut(now());
}

// Signing in ---------------------------------------------------------------------------------

ApiResult<JsonMap> Controller::afterSignInLocked(ApiResult<JsonMap> result) {
  // Tests for the key, not its value: a success without it leaves the list alone. Once emptied,
  // the list is asked for again by the next load, under the new sign-in.
  if (result.has_value() && result->contains("connected")) m_accounts.clear();
  return result;
}

ApiResult<JsonMap> Controller::SendCode(const std::string& email) {
  MutexLock lock(m_mu);
  return m_signIn.sendCode(email);
}

ApiResult<JsonMap> Controller::VerifyCode(const std::string& code) {
  MutexLock lock(m_mu);
  return afterSignInLocked(m_signIn.verifyCode(code));
}

ApiResult<JsonMap> Controller::VerifyTwoFactor(const std::string& code,
                                               const std::string& recoveryCode) {
  MutexLock lock(m_mu);
  return afterSignInLocked(m_signIn.verifyTwoFactor(code, recoveryCode));
}

JsonMap Controller::CancelSignIn() {
  MutexLock lock(m_mu);
  return m_signIn.cancel();
}

ApiResult<JsonMap> Controller::ConnectToken(const std::string& token) {
  MutexLock lock(m_mu);
  return afterSignInLocked(m_signIn.connectToken(token));
}

// Timer commands -----------------------------------------------------------------------------

ApiResult<CommandContext> Controller::connectionForCommandLocked(const std::string& accountId) {
  auto connection = m_store.readConnection();
  if (!connection.has_value()) return apiError(kSignInFirst);
  // The local checks come before the request, so a refused command costs no call to the service. A
  // waiting command is reported ahead of a changed workspace.
  if (connection->Pending.has_value()) return apiError(kCommandWaiting);
  if (accountId != connection->AccountID) return apiError(kWorkspaceChangedCheckTimer);
  // Fetched anew for each command, so that it is built from the current timer state; this also
  // renews the clock offset.
  auto workspace = fetchWorkspaceLocked(connection->Token, connection->AccountID);
  if (!workspace.has_value()) {
    if (workspace.error().Status == 401) signOutLocked(kSignedOutByServiceNotice);
    return std::unexpected(workspace.error());
  }
  // Past this check the command builders can rely on `timer` being set.
  if (!workspace->module.enabled || !workspace->timer.has_value()) return apiError(kTrackerOff);
  return CommandContext{std::move(*connection), std::move(*workspace)};
}

ApiResult<JsonMap> Controller::afterCommandLocked(ApiResult<JsonMap> result,
                                                  const PendingCommand& sent,
                                                  const StoredConnection& connection) {
  if (result.has_value()) {
    m_tray.recordConfirmed(sent, m_serviceOffset.value_or(std::chrono::nanoseconds{0}), now());
  } else if (result.error().Status == 401) {
    signOutLocked(kSignedOutUnsent);
  } else {
    // The outbox may have kept the command or dropped it; Pending, as it left it, decides whether
    // the tray shows one waiting.
    m_tray.recordWaiting(connection.Pending.has_value());
  }
  return result;
}

ApiResult<JsonMap> Controller::sendNewLocked(
    const std::string& accountId,
    const std::function<ApiResult<PendingCommand>(const CommandContext&)>& build) {
  ASSIGN_OR_RETURN(auto context, connectionForCommandLocked(accountId));
  ASSIGN_OR_RETURN(auto command, build(context));
  // The command is moved into the outbox, while the snapshot needs its contents afterwards.
  const PendingCommand sent = command;
  return afterCommandLocked(m_outbox.sendNew(context.connection, std::move(command)), sent,
                            context.connection);
}

ApiResult<JsonMap> Controller::Start(const std::string& accountId, const std::string& projectId,
                                     const std::string& activityId, const std::string& description,
                                     const std::string& browserTimezone) {
  MutexLock lock(m_mu);
  // The lambda can hold the arguments by reference because sendNewLocked calls it before
  // returning.
  return sendNewLocked(accountId, [&](const CommandContext& context) {
    return startCommand(context, projectId, activityId, description, browserTimezone);
  });
}

ApiResult<JsonMap> Controller::Stop(const std::string& accountId, const std::string& sessionId) {
  MutexLock lock(m_mu);
  return sendNewLocked(
      accountId, [&](const CommandContext& context) { return stopCommand(context, sessionId); });
}

ApiResult<JsonMap> Controller::Update(const std::string& accountId, const std::string& sessionId,
                                      const std::map<std::string, std::string>& changes) {
  MutexLock lock(m_mu);
  return sendNewLocked(accountId, [&](const CommandContext& context) {
    return changeCommand(context, sessionId, changes);
  });
}

ApiResult<JsonMap> Controller::Retry() {
  MutexLock lock(m_mu);
  auto connection = m_store.readConnection();
  if (!connection.has_value()) return apiError(kSignInFirst);
  // What is sent, a stale start renewed as the outbox renews it: the snapshot shows that.
  std::optional<PendingCommand> sent = connection->Pending;
  (void)refreshStaleStart(sent, serviceNowLocked());
  // No workspace is fetched first, unlike for a new command, so the time given is based on the
  // offset of the last read. `sent` was copied beforehand because the outbox may clear Pending.
  auto result = m_outbox.retry(*connection, serviceNowLocked());
  if (!sent.has_value()) return result;  // nothing was waiting
  return afterCommandLocked(std::move(result), *sent, *connection);
}

ApiResult<JsonMap> Controller::Discard() {
  MutexLock lock(m_mu);
  auto connection = m_store.readConnection();
  if (!connection.has_value()) return JsonMap{{"discarded", false}};
  auto result = m_outbox.discard(*connection);
  // Read after the discard, so a command that is still there keeps showing as waiting.
  m_tray.recordWaiting(connection->Pending.has_value());
  return result;
}

// The tray -----------------------------------------------------------------------------------

std::string Controller::TrayTooltip(TimePoint now) { return TrayView(now).tooltip; }

TimerView Controller::TrayView(TimePoint now) {
  return m_tray.view(now, [this] { RefreshStatus(); });
}

void Controller::RefreshIfStale() {
  m_tray.refreshIfStale(now(), [this] { RefreshStatus(); });
}

void Controller::NetworkChanged() {
  // Done without the mutex, which a running request holds until it ends. Dropping comes first so
  // that the refresh does not reuse an old connection, and the snapshot is expired before
  // RefreshIfStale, which would otherwise find a recent one fresh and do nothing.
  m_http.dropConnections();
  m_tray.expire(now());
  RefreshIfStale();
}

void Controller::RefreshStatus(bool evenIfFresh) {
  MutexLock lock(m_mu);
  // Taken once the lock is held, so time spent waiting for another operation does not count, and a
  // snapshot which that operation renewed is seen.
  const TimePoint asked = now();
  if (!evenIfFresh && !m_tray.stale(asked)) return;  // a load refreshed it meanwhile
  const auto connection = m_store.readConnection();
  if (!connection.has_value()) {
    m_tray.recordSignedOut(now());
    return;
  }
  // There is no fallback to the default workspace here: a 403 keeps the old text, and the next
  // load corrects the stored id.
  const auto workspace = fetchWorkspaceLocked(connection->Token, connection->AccountID);
  if (workspace.has_value()) {
    m_tray.recordWorkspace(*workspace, connection->Pending.has_value(), now());
  } else if (workspace.error().Status == 401) {
    signOutLocked(kSignedOutByServiceNotice);
  } else {
    // Keeps the text, and waits another 90 s before asking again; counted from the ask, so that
    // a network change while it went unanswered still has the next tooltip ask again.
    m_tray.keepUntilStale(asked);
  }
}
