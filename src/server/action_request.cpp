#include "server/action_request.h"

#include "common/json.h"

namespace {

struct TextMember {
  const char* name;
  std::string ActionRequest::*field;
};

constexpr TextMember kTextMembers[] = {
    {"action", &ActionRequest::Action},
    {"email", &ActionRequest::Email},
    {"code", &ActionRequest::Code},
    {"recoveryCode", &ActionRequest::RecoveryCode},
    {"token", &ActionRequest::Token},
    {"accountId", &ActionRequest::AccountID},
    {"projectId", &ActionRequest::ProjectID},
    {"activityId", &ActionRequest::ActivityID},
    {"description", &ActionRequest::Description},
    {"timezone", &ActionRequest::Timezone},
    {"sessionId", &ActionRequest::SessionID},
    {"url", &ActionRequest::URL},
};

auto wrongType(const char* member) {
  return makeError(std::string("The member \"") + member + "\" has the wrong type.");
}

// The member `name` of `object`, or nullptr when it is missing or null.
const Json* member(const Json& object, const char* name) {
  const auto it = object.find(name);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

}  // namespace

Result<ActionRequest> decodeActionRequest(std::string_view body) {
  ASSIGN_OR_RETURN(const Json value, readFirstJson(body));
  ActionRequest request;
  if (value.is_null()) return request;
  if (!value.is_object()) return makeError("The request is not a JSON object.");

  for (const auto& [name, field] : kTextMembers) {
    if (const Json* text = member(value, name)) {
      if (!text->is_string()) return wrongType(name);
      request.*field = text->get<std::string>();
    }
  }
  if (const Json* refresh = member(value, "refresh")) {
    if (!refresh->is_boolean()) return wrongType("refresh");
    request.Refresh = refresh->get<bool>();
  }
  if (const Json* changes = member(value, "changes")) {
    if (!changes->is_object()) return wrongType("changes");
    for (const auto& [key, change] : changes->items()) {
      if (change.is_null()) {
        request.Changes[key] = "";
      } else if (change.is_string()) {
        request.Changes[key] = change.get<std::string>();
      } else {
        return wrongType("changes");
      }
    }
  }
  return request;
}
