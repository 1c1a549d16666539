#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/json.h"
#include "common/mutex.h"
#include "common/rfc3339.h"
#include "controller/api_error.h"
#include "controller/connection_store.h"
#include "controller/records.h"
#include "controller/service_client.h"
#include "controller/sign_in_flow.h"
#include "controller/timer_commands.h"
#include "controller/timer_outbox.h"
#include "controller/tray_status.h"
#include "platform/http_client.h"

// The refusal of an operation that needs a sign-in when there is none.
inline constexpr const char* kSignInFirst = "Sign in to Velkora first.";

// The notice after the service said it no longer knows the sign-in (a 401).
inline constexpr const char* kSignedOutByServiceNotice =
    "You have been signed out of Velkora. Sign in again.";

// The one object behind every action of the page and the tray. Each operation holds the
// mutex for its whole run, service requests included, so operations never overlap; the work
// itself is done by the parts below, which never see the lock. The tray reads the published
// snapshot without it.
class Controller {
 public:
  // `storePath` is the full path of connection.dat; `origin` the service's HTTPS origin;
  // `client` the HTTP client every service call goes through.
  Controller(std::string storePath, std::string origin, std::unique_ptr<HttpClient> client,
             Clock& clock = systemClock());
  // Waits for a background refresh of the tray snapshot to end.
  ~Controller() = default;
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  // The tray icon's tooltip at `now`. Takes no lock: it reads the published snapshot, and
  // when that is missing or over 90 s old hands one RefreshStatus to the background (never
  // two at once) without waiting for it.
  std::string TrayTooltip(TimePoint now) EXCLUDES(m_mu);
  // The same, with the snapshot it was made of.
  TimerView TrayView(TimePoint now) EXCLUDES(m_mu);
  // Renews the tray snapshot from the service unless a load renewed it meanwhile (or,
  // `evenIfFresh`, in any case); on a service error keeps the old text for another 90 s, on
  // a 401 signs out.
  void RefreshStatus(bool evenIfFresh = false) EXCLUDES(m_mu);
  // A window is about to open and load: when the snapshot is stale, its refresh starts in the
  // background now rather than at the tray's next tick, and leaves the service connection open
  // for the window's first load. Takes no lock and never waits.
  void RefreshIfStale() EXCLUDES(m_mu);
  // The network may have changed under the program (the computer woke, its addresses
  // changed): kept service connections are dropped, and the tray snapshot counts as stale and
  // is renewed in the background now. Takes no lock and never waits; any thread.
  void NetworkChanged() EXCLUDES(m_mu);
  // Calls `changed` after every new tray snapshot, on the thread that made it; it must not
  // block. None stops the calls (see TrayStatus::watch).
  void WatchStatus(std::function<void()> changed) { m_tray.watch(std::move(changed)); }

  // The operations the page calls. Each gives a small result object or an error whose
  // message is for the user.

  // The state object as JSON text: signed out, signed in with the workspace's error, or the
  // loaded workspace. `refresh` fetches the workspace list again. Never fails.
  std::string Load(bool refresh) EXCLUDES(m_mu);
  // Makes `accountId`, one of the cached workspaces, the one the next load opens.
  ApiResult<JsonMap> SelectAccount(const std::string& accountId) EXCLUDES(m_mu);
  // Turns Time Tracker on for the stored workspace, which must be `accountId`.
  ApiResult<JsonMap> Enable(const std::string& accountId) EXCLUDES(m_mu);
  // Ends the session at the service if it can be reached, and forgets it here in any case.
  ApiResult<JsonMap> Disconnect() EXCLUDES(m_mu);

  // Sign-in by email: send a code, verify it, then the second factor when asked for one.
  ApiResult<JsonMap> SendCode(const std::string& email) EXCLUDES(m_mu);
  ApiResult<JsonMap> VerifyCode(const std::string& code) EXCLUDES(m_mu);
  ApiResult<JsonMap> VerifyTwoFactor(const std::string& code, const std::string& recoveryCode)
      EXCLUDES(m_mu);
  // Back to the email step, keeping the address. Never fails; does not sign out.
  JsonMap CancelSignIn() EXCLUDES(m_mu);
  // Sign-in by a connection token pasted from the service's website.
  ApiResult<JsonMap> ConnectToken(const std::string& token) EXCLUDES(m_mu);

  // Timer commands, through the outbox (timer_outbox.h). The result is
  // {"completed": true, "warnings": [...]}.
  // Starts a timer, or switches to a new one when one runs.
  ApiResult<JsonMap> Start(const std::string& accountId, const std::string& projectId,
                           const std::string& activityId, const std::string& description,
                           const std::string& browserTimezone) EXCLUDES(m_mu);
  ApiResult<JsonMap> Stop(const std::string& accountId, const std::string& sessionId)
      EXCLUDES(m_mu);
  // Changes the running timer: one to three of project_id, activity_id, description
  // (an empty activity or description clears it).
  ApiResult<JsonMap> Update(const std::string& accountId, const std::string& sessionId,
                            const std::map<std::string, std::string>& changes) EXCLUDES(m_mu);
  // Sends the waiting command again (renewed first when it is a stale start).
  ApiResult<JsonMap> Retry() EXCLUDES(m_mu);
  // Forgets the waiting command without telling the service: {"discarded": …}.
  ApiResult<JsonMap> Discard() EXCLUDES(m_mu);

  // The latest tray snapshot; none before the first load.
  std::shared_ptr<const TimerStatus> status() const { return m_tray.current(); }

 private:
  TimePoint now() const;
  // The service's clock as this computer last measured it; this computer's clock until a
  // workspace has been read.
  TimePoint serviceNowLocked() const REQUIRES(m_mu);
  // Fetches a workspace and notes the service's clock from it; `accounts` as
  // ServiceClient::fetchWorkspace.
  ApiResult<WorkspacePayload> fetchWorkspaceLocked(
      const std::string& token, const std::string& accountId,
      std::optional<ServiceClient::Answer>* accounts = nullptr) REQUIRES(m_mu);

  std::string loadLocked(bool refresh) REQUIRES(m_mu);
  // The signed-out state, publishing the signed-out snapshot.
  std::string signedOutLoadLocked() REQUIRES(m_mu);
  // The checks every new timer command starts with, and the workspace it is built from.
  ApiResult<CommandContext> connectionForCommandLocked(const std::string& accountId) REQUIRES(m_mu);
  // Saves and sends a new command built by `build` from the command context.
  ApiResult<JsonMap> sendNewLocked(
      const std::string& accountId,
      const std::function<ApiResult<PendingCommand>(const CommandContext&)>& build) REQUIRES(m_mu);
  // A sign-in result, after which a new sign-in forgets the cached workspace list.
  ApiResult<JsonMap> afterSignInLocked(ApiResult<JsonMap> result) REQUIRES(m_mu);
  // The result of sending `sent` from `connection` (as the outbox left it), after which a 401
  // signs out; the tray's snapshot shows what the service confirmed, or that it waits.
  ApiResult<JsonMap> afterCommandLocked(ApiResult<JsonMap> result, const PendingCommand& sent,
                                        const StoredConnection& connection) REQUIRES(m_mu);
  // Forgets the sign-in: deletes the file, empties the workspace cache, resets the sign-in
  // step, leaves `notice` for the page and publishes the signed-out snapshot.
  void signOutLocked(const std::string& notice) REQUIRES(m_mu);

  Clock& m_clock;
  HttpClient& m_http;  // the service client's, for dropConnections: it takes no lock of ours
  Mutex m_mu;
  ConnectionStore m_store GUARDED_BY(m_mu);
  ServiceClient m_service GUARDED_BY(m_mu);
  SignInFlow m_signIn GUARDED_BY(m_mu){m_service, m_store};
  TimerOutbox m_outbox GUARDED_BY(m_mu){m_service, m_store};
  std::vector<AccountItem> m_accounts GUARDED_BY(m_mu);  // cached list; empty: not known yet
  // The service's clock minus this computer's, from the last workspace read.
  std::optional<std::chrono::nanoseconds> m_serviceOffset GUARDED_BY(m_mu);
  // Last, so that it goes first: its destructor waits for a refresh that uses the rest.
  TrayStatus m_tray;
};

// The controller of the program: connection.dat at `storePath`, the service origin of the
// build, and an HTTP client limited to 20 s per request and 8 MiB per answer.
std::unique_ptr<Controller> newController(const std::string& storePath);
