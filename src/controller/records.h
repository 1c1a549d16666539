#pragma once

// The service's wire format as the program reads it: every record of its answers. Each
// record lists its members once (kFields) for decodeRecordText / writeRecord; members marked
// kOmitEmpty are left out of the JSON written back when they hold the empty value. The lists
// of a workspace, which may hold tens of thousands of records, are packed (PackedList).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/json_record.h"

struct AccountItem {
  std::string id;
  std::string name;
  std::string slug;
  bool is_personal = false;

  static constexpr auto kFields =
      std::make_tuple(field("id", &AccountItem::id), field("name", &AccountItem::name),
                      field("slug", &AccountItem::slug, kOmitEmpty),
                      field("is_personal", &AccountItem::is_personal, kOmitEmpty));
};

struct ProjectItem {
  std::string id;
  std::string name;
  std::string colour;
  std::string client_name;
  std::string location_policy;

  static constexpr auto kFields =
      std::make_tuple(field("id", &ProjectItem::id), field("name", &ProjectItem::name),
                      field("colour", &ProjectItem::colour, kOmitEmpty),
                      field("client_name", &ProjectItem::client_name, kOmitEmpty),
                      field("location_policy", &ProjectItem::location_policy, kOmitEmpty));
};

// True when the project requires the user's location, which this program can't supply:
// a location policy that is neither empty nor exactly "off".
bool needsLocation(const ProjectItem& project);

struct ActivityItem {
  std::string id;
  std::string name;
  bool is_archived = false;

  static constexpr auto kFields =
      std::make_tuple(field("id", &ActivityItem::id), field("name", &ActivityItem::name),
                      field("is_archived", &ActivityItem::is_archived, kOmitEmpty));
};

struct TimerSession {
  std::string id;
  std::string project_id;
  std::string project_name;
  std::string project_colour;
  std::string activity_id;
  std::string activity_name;
  std::string description;
  std::string started_at;

  static constexpr auto kFields = std::make_tuple(
      field("id", &TimerSession::id), field("project_id", &TimerSession::project_id, kOmitEmpty),
      field("project_name", &TimerSession::project_name, kOmitEmpty),
      field("project_colour", &TimerSession::project_colour, kOmitEmpty),
      field("activity_id", &TimerSession::activity_id, kOmitEmpty),
      field("activity_name", &TimerSession::activity_name, kOmitEmpty),
      field("description", &TimerSession::description, kOmitEmpty),
      field("started_at", &TimerSession::started_at));
};

struct TimerState {
  bool active = false;
  std::int64_t state_version = 0;
  std::string server_time;
  std::optional<TimerSession> session;

  static constexpr auto kFields = std::make_tuple(
      field("active", &TimerState::active), field("state_version", &TimerState::state_version),
      field("server_time", &TimerState::server_time, kOmitEmpty),
      field("session", &TimerState::session));
};

struct TodayEntry {
  std::string id;
  std::string project_id;
  std::string project_name;
  std::string project_colour;
  std::string activity_id;
  std::string description;
  std::string started_at;
  std::string ended_at;
  std::int64_t duration_seconds = 0;

  static constexpr auto kFields = std::make_tuple(
      field("id", &TodayEntry::id), field("project_id", &TodayEntry::project_id, kOmitEmpty),
      field("project_name", &TodayEntry::project_name, kOmitEmpty),
      field("project_colour", &TodayEntry::project_colour, kOmitEmpty),
      field("activity_id", &TodayEntry::activity_id, kOmitEmpty),
      field("description", &TodayEntry::description, kOmitEmpty),
      field("started_at", &TodayEntry::started_at, kOmitEmpty),
      field("ended_at", &TodayEntry::ended_at, kOmitEmpty),
      field("duration_seconds", &TodayEntry::duration_seconds));
};

struct TodaySummary {
  std::string date;
  std::int64_t total_seconds = 0;
  PackedList<TodayEntry> entries;

  static constexpr auto kFields = std::make_tuple(
      field("date", &TodaySummary::date), field("total_seconds", &TodaySummary::total_seconds),
      field("entries", &TodaySummary::entries));
};

struct RecentItem {
  std::string project_id;
  std::string activity_id;
  std::string description;
  std::string last_used_at;

  static constexpr auto kFields =
      std::make_tuple(field("project_id", &RecentItem::project_id, kOmitEmpty),
                      field("activity_id", &RecentItem::activity_id, kOmitEmpty),
                      field("description", &RecentItem::description, kOmitEmpty),
                      field("last_used_at", &RecentItem::last_used_at, kOmitEmpty));
};

struct UserItem {
  std::string name;
  std::string email;

  static constexpr auto kFields =
      std::make_tuple(field("name", &UserItem::name), field("email", &UserItem::email));
};

struct ModuleState {
  bool enabled = false;
  bool can_enable = false;

  static constexpr auto kFields = std::make_tuple(field("enabled", &ModuleState::enabled),
                                                  field("can_enable", &ModuleState::can_enable));
};

struct WorkspaceSettings {
  std::string timezone;
  std::int64_t daily_target_seconds = 0;

  static constexpr auto kFields =
      std::make_tuple(field("timezone", &WorkspaceSettings::timezone),
                      field("daily_target_seconds", &WorkspaceSettings::daily_target_seconds));
};

// The answer of the workspace route.
struct WorkspacePayload {
  AccountItem account;
  ModuleState module;  // always present; both false when the answer has none
  std::optional<WorkspaceSettings> settings;
  std::optional<TimerState> timer;
  PackedList<ProjectItem> projects;
  PackedList<ActivityItem> activities;
  std::optional<TodaySummary> today;
  std::optional<UserItem> user;
  PackedList<RecentItem> recent;
  // Not in the answer: the size of the text it was read from. The state written from it is
  // about as long, so that is the room it is given up front.
  std::size_t answerSize = 0;

  static constexpr auto kFields = std::make_tuple(
      field("account", &WorkspacePayload::account), field("module", &WorkspacePayload::module),
      field("settings", &WorkspacePayload::settings), field("timer", &WorkspacePayload::timer),
      field("projects", &WorkspacePayload::projects),
      field("activities", &WorkspacePayload::activities), field("today", &WorkspacePayload::today),
      field("user", &WorkspacePayload::user), field("recent", &WorkspacePayload::recent));
};

struct AccountRef {
  std::string id;

  static constexpr auto kFields = std::make_tuple(field("id", &AccountRef::id));
};

// The answer of both code-verification routes.
struct TokenResponse {
  std::string token;
  bool two_factor_required = false;
  std::string temporary_credential;
  std::string message;
  std::optional<AccountRef> account;

  static constexpr auto kFields = std::make_tuple(
      field("token", &TokenResponse::token),
      field("two_factor_required", &TokenResponse::two_factor_required),
      field("temporary_credential", &TokenResponse::temporary_credential),
      field("message", &TokenResponse::message), field("account", &TokenResponse::account));
};

struct NestedError {
  std::string code;
  std::string message;

  static constexpr auto kFields =
      std::make_tuple(field("code", &NestedError::code), field("message", &NestedError::message));
};

// The body of a failed answer.
struct ErrorBody {
  std::string message;
  std::string code;
  std::map<std::string, std::vector<std::string>> errors;
  std::optional<NestedError> error;

  static constexpr auto kFields =
      std::make_tuple(field("message", &ErrorBody::message), field("code", &ErrorBody::code),
                      field("errors", &ErrorBody::errors), field("error", &ErrorBody::error));
};

// The answer of the accounts route.
struct AccountsAnswer {
  std::vector<AccountItem> data;

  static constexpr auto kFields = std::make_tuple(field("data", &AccountsAnswer::data));
};

// The answer of the send-code route.
struct SendCodeAnswer {
  std::string message;

  static constexpr auto kFields = std::make_tuple(field("message", &SendCodeAnswer::message));
};

struct CommandTimer {
  std::optional<bool> active;
  std::optional<std::int64_t> state_version;

  static constexpr auto kFields = std::make_tuple(
      field("active", &CommandTimer::active), field("state_version", &CommandTimer::state_version));
};

// The answer of the timer command routes.
struct CommandAnswer {
  std::optional<CommandTimer> timer;
  std::vector<std::string> warnings;

  static constexpr auto kFields = std::make_tuple(field("timer", &CommandAnswer::timer),
                                                  field("warnings", &CommandAnswer::warnings));
};

// True when the service confirmed the command: a timer with both members present and not null.
bool isConfirmed(const CommandAnswer& answer);
