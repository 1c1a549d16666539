/*
 * Builds the page's state as JSON text. The signed-out form goes through a map; the other two are
 * streamed one member at a time into a string, so their sorted order rests on the order of the
 * calls, and a new member has to be put in at its alphabetical place. The ready form uses up its
 * own copy of the workspace as it writes.
 */
#include "controller/workspace_state.h"

#include <utility>

#include "controller/timezone.h"

namespace {

// Writes one value, so the caller must have written the member's name. The page gets null for an
// empty outbox, otherwise the action and label alone, not the command's body.
void writePending(JsonWriter& out, const StoredConnection& connection) {
  if (!connection.Pending.has_value()) return out.null();
  out.beginObject();
  out.name("action");
  out.value(std::string_view(connection.Pending->Action));
  out.name("label");
  out.value(std::string_view(connection.Pending->Label));
  out.endObject();
}

// Writes `records` as the member `name`, letting each go once written: a workspace with long
// names is then never held twice over, once as records and once as text.
template <class Record>
void writeAndRelease(JsonWriter& out, std::string_view name, PackedList<Record>& records) {
  out.name(name);
  out.beginArray();
  // The list is used up here, so nothing may read it afterwards.
  records.drain([&out](const Record& record) { writeRecord(out, record); });
  out.endArray();
}

}  // namespace

std::string signedOutState(JsonMap signIn, std::string notice) {
  return writeJson(toJson(JsonMap{
      {"connected", false}, {"signIn", toJson(std::move(signIn))}, {"notice", std::move(notice)}}));
}

std::string errorState(const StoredConnection& connection, const std::vector<AccountItem>& accounts,
                       const std::string& error) {
  std::string text;
  JsonWriter out(text);
  out.beginObject();
  out.name("accountId");
  out.value(std::string_view(connection.AccountID));
  out.name("accounts");
  // An empty list stands for "not known" here and becomes null, whereas readyState writes the list
  // as it is.
  if (accounts.empty()) {
    out.null();
  } else {
    writeRecord(out, accounts);
  }
  out.name("connected");
  out.value(true);
  out.name("error");
  out.value(std::string_view(error));
  out.name("pending");
  writePending(out, connection);
  out.name("ready");
  out.value(false);
  out.endObject();
  return text;
}

std::string readyState(const StoredConnection& connection, WorkspacePayload workspace,
                       const std::vector<AccountItem>& accounts, const std::string& notice) {
  workspace.activities.keepIf([](const ActivityItem& activity) { return !activity.is_archived; });
  std::int64_t targetSeconds = 0;
  // A view into `workspace.settings`, which therefore has to stay untouched until the member is
  // written near the end. It stays empty without settings or when the name fails the form check,
  // as "Europe/New York" does for its space.
  std::string_view zone;
  if (const auto& settings = workspace.settings; settings.has_value()) {
    targetSeconds = settings->daily_target_seconds;
    if (isTimezoneName(settings->timezone)) zone = settings->timezone;
  }
  std::string text;
  // Room for the envelope the action endpoint puts around it too.
  text.reserve(workspace.answerSize + 64);
  JsonWriter out(text);
  // The members in sorted order.
  out.beginObject();
  out.name("accountId");
  out.value(std::string_view(workspace.account.id));
  out.name("accounts");
  writeRecord(out, accounts);
  writeAndRelease(out, "activities", workspace.activities);
  out.name("canEnable");
  out.value(workspace.module.can_enable);
  out.name("connected");
  out.value(true);
  out.name("enabled");
  out.value(workspace.module.enabled);
  out.name("notice");
  out.value(std::string_view(notice));
  out.name("pending");
  writePending(out, connection);
  writeAndRelease(out, "projects", workspace.projects);
  out.name("ready");
  out.value(true);
  writeAndRelease(out, "recent", workspace.recent);
  out.name("targetSeconds");
  out.value(targetSeconds);
  out.name("timer");
  writeRecord(out, workspace.timer);
  out.name("timezone");
  out.value(zone);
  out.name("today");
  writeRecord(out, workspace.today);
  out.name("user");
  writeRecord(out, workspace.user);
  out.endObject();
  return text;
}
