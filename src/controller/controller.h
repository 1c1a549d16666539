#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "common/rfc3339.h"
#include "controller/api_error.h"
#include "controller/records.h"
#include "controller/stored_connection.h"
#include "platform/http_client.h"

// The sign-in step kept between sign-in actions; never saved.
struct SignInState {
  std::string Step;        // "email", "code" or "twoFactor"; empty counts as "email"
  std::string Email;       // the normalised address the code was sent to
  std::string Credential;  // the service's temporary credential for the second factor
  std::string Message;     // the text the page shows on the current step
};

// One snapshot of the timer for the tray. Never changed once published.
struct TimerStatus {
  std::string state;                   // "idle", "running" or "signedOut"
  std::string label;                   // the running session's description, else its project name
  std::optional<TimePoint> startedAt;  // none when not running or not a time
  std::chrono::nanoseconds offset{0};  // the service's clock minus this computer's
  TimePoint checked;                   // when the snapshot was taken, by this computer's clock
};

// What a timer command is built from: the stored sign-in and the workspace just fetched.
struct CommandContext {
  StoredConnection connection;
  WorkspacePayload workspace;  // has a timer record
};

// The refusal of an operation that needs a sign-in when there is none.
inline constexpr const char* kSignInFirst = "Sign in to Velkora first.";

// The notice after the service said it no longer knows the sign-in (a 401).
inline constexpr const char* kSignedOutByServiceNotice =
    "You have been signed out of Velkora. Sign in again.";

// A service answer from apiCall read into a record; an answer without a body (204) fails.
template <JsonRecord Record>
Result<Record> decodeAnswer(const std::optional<Json>& answer) {
  if (!answer.has_value()) return makeError("The answer has no body.");
  return decodeRecord<Record>(*answer);
}

// The answer size cap of every service call.
inline constexpr std::size_t kServiceAnswerLimit = 8 * 1024 * 1024;

// The one object behind every action of the page and the tray. Its operations each take
// `mu` for their whole run, service requests included; the tray reads `status` without it.
class Controller {
 public:
  // `storePath` is the full path of connection.dat; `origin` the service's HTTPS origin;
  // `client` the HTTP client every service call goes through.
  Controller(std::string storePath, std::string origin, std::unique_ptr<HttpClient> client,
             Clock& clock = systemClock());
  // Waits for a background refresh of the tray snapshot to end.
  ~Controller();
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  // The tray icon's tooltip at `now` (tray_tip.cpp). Takes no lock: it reads the published
  // snapshot, and when that is missing or over 90 s old starts one background RefreshStatus
  // (never two at once) without waiting for it. Called from one thread, the tray's.
  std::string TrayTooltip(TimePoint now);
  // Renews the tray snapshot from the service unless a load renewed it meanwhile; on a
  // service error keeps the old text for another 90 s, on a 401 signs out.
  void RefreshStatus();

  const std::string& storePath() const { return m_storePath; }

  // The operations the page calls. Each takes the mutex for its whole run, service calls
  // included, and gives a small result object or an error whose message is for the user.

  // The state object: signed out, signed in with the workspace's error, or the loaded
  // workspace. `refresh` fetches the workspace list again. Never fails.
  JsonMap Load(bool refresh);
  // Makes `accountId`, one of the cached workspaces, the one the next load opens.
  ApiResult<JsonMap> SelectAccount(const std::string& accountId);
  // Turns Time Tracker on for the stored workspace, which must be `accountId`.
  ApiResult<JsonMap> Enable(const std::string& accountId);
  // Ends the session at the service if it can be reached, and forgets it here in any case.
  ApiResult<JsonMap> Disconnect();

  // Sign-in by email: send a code, verify it, then the second factor when asked for one.
  ApiResult<JsonMap> SendCode(const std::string& email);
  ApiResult<JsonMap> VerifyCode(const std::string& code);
  ApiResult<JsonMap> VerifyTwoFactor(const std::string& code, const std::string& recoveryCode);
  // Back to the email step, keeping the address. Never fails; does not sign out.
  JsonMap CancelSignIn();
  // Sign-in by a connection token pasted from the service's website.
  ApiResult<JsonMap> ConnectToken(const std::string& token);

  // Timer commands. Each is saved in connection.dat before it is sent, and stays there
  // until the service confirms or refuses it for good, or the user discards it. The result
  // is {"completed": true, "warnings": [...]}.
  // Starts a timer, or switches to a new one when one runs.
  ApiResult<JsonMap> Start(const std::string& accountId, const std::string& projectId,
                           const std::string& activityId, const std::string& description,
                           const std::string& browserTimezone);
  ApiResult<JsonMap> Stop(const std::string& accountId, const std::string& sessionId);
  // Changes the running timer: one to three of project_id, activity_id, description
  // (an empty activity or description clears it).
  ApiResult<JsonMap> Update(const std::string& accountId, const std::string& sessionId,
                            const std::map<std::string, std::string>& changes);
  // Sends the waiting command again (renewed first when it is a stale start).
  ApiResult<JsonMap> Retry();
  // Forgets the waiting command without telling the service: {"discarded": …}.
  ApiResult<JsonMap> Discard();

  // Load with the mutex held.
  JsonMap loadLocked(bool refresh);

  // The workspace `accountId` (the sign-in's default when empty). Mutex held.
  ApiResult<WorkspacePayload> fetchWorkspace(const std::string& token,
                                             const std::string& accountId);

  // The workspaces this sign-in may use; `current` alone when the service won't list them
  // (403) or lists none. Mutex held.
  ApiResult<std::vector<AccountItem>> fetchAccounts(const std::string& token,
                                                    const AccountItem& current);
  const std::string& origin() const { return m_origin; }

  // The latest tray snapshot; none before the first load.
  std::shared_ptr<const TimerStatus> status() const { return m_status.load(); }

  // Returns the one-shot notice for the page and empties it. Mutex held.
  std::string takeNotice();

  // Calls the service: `route` (a path with an optional query on the allow-list), with
  // `token` as the bearer token when not empty, and `body` as JSON when given. Returns the
  // answer's JSON, read once here, or none for 204; every failure is an ApiError with a
  // sentence for the user. A token that fails validToken is refused before anything is
  // sent. Mutex held, so service calls never overlap.
  ApiResult<std::optional<Json>> apiCall(const std::string& token, std::string_view route,
                                         std::string_view method,
                                         const std::optional<JsonMap>& body);

  // Publishes the tray snapshot for a loaded workspace. Never fails.
  void recordStatus(const WorkspacePayload& workspace);

  // Publishes the signed-out tray snapshot. Never fails.
  void recordSignedOut();

  // The stored connection, or none when there is no usable one. An unreadable file (another
  // user's, damaged, without a token or with one that fails validToken) is deleted and
  // leaves a notice. Mutex held.
  std::optional<StoredConnection> readConnection();

  // Saves `connection` through a temporary file renamed over the old one, so a failed save
  // leaves the previous file as it was. Mutex held.
  ApiResult<void> saveConnection(const StoredConnection& connection);

  // Forgets the sign-in: deletes the file, empties the workspace cache, resets the sign-in
  // step, leaves `notice` for the page and publishes the signed-out snapshot. Mutex held.
  void signOutLocked(const std::string& notice);

 private:
  TimePoint now() const;

  // The checks every new timer command starts with, and the workspace it is built from.
  // Mutex held.
  ApiResult<CommandContext> connectionForCommand(const std::string& accountId);
  // Puts `command` into the outbox, saves it, then sends it. Mutex held.
  ApiResult<JsonMap> sendNewLocked(StoredConnection& connection, PendingCommand command);
  // Sends the outbox's command and settles it by the answer. Mutex held.
  ApiResult<JsonMap> sendPendingLocked(StoredConnection& connection);

  // Moves the sign-in on from a verification answer: the second-factor step, or signed in
  // with the token saved. Mutex held.
  ApiResult<JsonMap> handleTokenResponse(const std::optional<Json>& answer);
  // Saves a new sign-in (no pending command), forgets the cached workspaces and the sign-in
  // step. On a failed save nothing changes. Mutex held.
  ApiResult<JsonMap> signInLocked(const std::string& token, const std::string& accountId);

  std::mutex m_mu;
  const std::string m_storePath;
  const std::unique_ptr<HttpClient> m_client;
  const std::string m_origin;
  std::vector<AccountItem> m_accounts;  // cached workspace list; empty means not known yet
  SignInState m_signIn;
  std::string m_notice;
  std::atomic<std::shared_ptr<const TimerStatus>> m_status;
  std::atomic<bool> m_refreshing{false};  // a RefreshStatus task runs
  std::thread m_refreshTask;              // the last one started; only TrayTooltip touches it
  Clock& m_clock;
};

// The controller of the program: connection.dat at `storePath`, the service origin of the
// build, and an HTTP client limited to 20 s per request and 8 MiB per answer.
std::unique_ptr<Controller> newController(const std::string& storePath);
