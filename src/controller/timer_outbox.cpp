/*
 * Delivers timer commands one at a time, keeping the current one in connection.Pending and in the
 * store until its outcome is known. sendNew saves and then sends, retry sends the waiting command
 * again, and both end in sendPending, which clears it once it is confirmed or refused for good.
 * The caller's StoredConnection is changed in place, so it must be the one that reflects the
 * store.
 */
#include "controller/timer_outbox.h"

#include <algorithm>

#include "platform/random.h"

namespace {

constexpr const char* kStartTooOld =
    "That timer start is more than a day old, so Velkora did not record it. Start the timer "
    "again if you still need it.";
constexpr const char* kIncompleteAnswer =
    "Velkora's answer was incomplete. Try the timer action again.";
constexpr const char* kNothingWaiting = "There is no timer action waiting to be sent.";

// A start or switch resent later than this is sent without the moment it was asked for.
constexpr auto kStaleStart = std::chrono::seconds(300);

struct Warning {
  std::string_view code;
  const char* message;
};
constexpr Warning kWarningMessages[] = {
    {"overlaps_entry",
     "This timer overlaps time you already logged. Check today's entries on Velkora."},
    {"long_session", "That timer ran for over 16 hours. Check the entry on Velkora."},
    {"outside_geofence", "This project expected you to be on site."},
};

// A switch counts as a start because it also begins a session and carries the moment it was asked
// for.
bool isStart(const PendingCommand& command) {
  return command.Action == "start" || command.Action == "switch";
}

}  // namespace

// Returns true only if the command was changed, which tells retry to save it before sending.
bool refreshStaleStart(std::optional<PendingCommand>& command, TimePoint serviceNow) {
  if (!command.has_value() || !isStart(*command)) return false;
  const auto it = command->Body.find("client_occurred_at");
  if (it == command->Body.end() || !it->second.is_string()) return false;
  // With a limit of 300 seconds, a start asked for at 10:00:00 keeps its moment at 10:05:00 and
  // loses it at 10:05:01. A time that cannot be parsed leaves the command as it is.
  const auto askedAt = parseRfc3339(it->second.get<std::string>());
  // Compared without subtracting the two: centuries apart, that would overflow.
  if (!askedAt.has_value() || !(*askedAt < serviceNow - kStaleStart)) return false;
  command->Body.erase(it);
  // The body no longer matches what may have been sent under the old id, so it goes out as a new
  // command.
  command->Body["command_id"] = randomUuid();
  return true;
}

TimerOutbox::TimerOutbox(ServiceClient& service, ConnectionStore& store)
    : m_service(service), m_store(store) {}

ApiResult<JsonMap> TimerOutbox::sendNew(StoredConnection& connection, PendingCommand command) {
  connection.Pending = std::move(command);
  // Saved before sending, so a command whose answer is lost, or that is cut off by the program
  // ending, is still there to retry.
  if (auto saved = m_store.saveConnection(connection); !saved.has_value()) {
    connection.Pending.reset();  // neither saved nor sent: nothing waits
    return std::unexpected(std::move(saved.error()));
  }
  return sendPending(connection);
}

ApiResult<JsonMap> TimerOutbox::retry(StoredConnection& connection, TimePoint serviceNow) {
  if (refreshStaleStart(connection.Pending, serviceNow)) {
    RETURN_IF_ERROR(m_store.saveConnection(connection));
  }
  return sendPending(connection);
}

ApiResult<JsonMap> TimerOutbox::discard(StoredConnection& connection) {
  if (!connection.Pending.has_value()) return JsonMap{{"discarded", false}};
  connection.Pending.reset();
  RETURN_IF_ERROR(m_store.saveConnection(connection));
  return JsonMap{{"discarded", true}};
}

ApiResult<JsonMap> TimerOutbox::sendPending(StoredConnection& connection) {
  if (!connection.Pending.has_value()) return apiError(kNothingWaiting);
  // A reference into connection.Pending: it dangles after the reset() calls below, so every use of
  // it must come before them.
  const PendingCommand& command = *connection.Pending;
  const auto answer =
      m_service.apiCall(connection.Token, command.Route,
                        command.Method.empty() ? "POST" : command.Method, command.Body);
  if (!answer.has_value()) {
    ApiError error = answer.error();
    // The command stays pending here: after a 401 it can go again once the user has signed in, and
    // without a confirmed failure the service may or may not have applied it.
    if (error.Status == 401 || !confirmedFailure(error)) return std::unexpected(std::move(error));
    if (isStart(command) && error.Code == "occurred_at_too_old") {
      error.Message = kStartTooOld;
      error.HasServerMessage = true;
    }
    connection.Pending.reset();
    (void)m_store.saveConnection(connection);  // refused for good either way
    return std::unexpected(std::move(error));
  }
  const auto decoded = decodeAnswer<CommandAnswer>(*answer);
  // Returns before the reset, so an answer that does not confirm the command leaves it waiting for
  // a retry.
  if (!decoded.has_value() || !isConfirmed(*decoded)) return apiError(kIncompleteAnswer);
  connection.Pending.reset();
  RETURN_IF_ERROR(m_store.saveConnection(connection));
  Json warnings = Json::array();
  for (const std::string& code : decoded->warnings) {
    // Codes without an entry in the table are skipped, so a code unknown to the program does not
    // spoil a completed command. The list is sent even when empty.
    const auto it = std::ranges::find(kWarningMessages, code, &Warning::code);
    if (it != std::end(kWarningMessages)) warnings.push_back(it->message);
  }
  return JsonMap{{"completed", true}, {"warnings", std::move(warnings)}};
}
