#pragma once

#include <map>
#include <string>
#include <string_view>

#include "common/json_record.h"
#include "common/result.h"

// One action request from the page. Every member is optional; missing or null members
// leave their field empty.
struct ActionRequest {
  std::string Action;
  bool Refresh = false;
  std::string Email;
  std::string Code;
  std::string RecoveryCode;
  std::string Token;
  std::string AccountID;
  std::string ProjectID;
  std::string ActivityID;
  std::string Description;
  std::string Timezone;
  std::string SessionID;
  std::map<std::string, std::string> Changes;  // a null change reads as ""
  std::string URL;

  static constexpr auto kFields = std::make_tuple(
      field("action", &ActionRequest::Action), field("refresh", &ActionRequest::Refresh),
      field("email", &ActionRequest::Email), field("code", &ActionRequest::Code),
      field("recoveryCode", &ActionRequest::RecoveryCode), field("token", &ActionRequest::Token),
      field("accountId", &ActionRequest::AccountID), field("projectId", &ActionRequest::ProjectID),
      field("activityId", &ActionRequest::ActivityID),
      field("description", &ActionRequest::Description),
      field("timezone", &ActionRequest::Timezone), field("sessionId", &ActionRequest::SessionID),
      field("changes", &ActionRequest::Changes), field("url", &ActionRequest::URL));
};

// Reads the first JSON value of `body` into an ActionRequest. A bare null is a request with
// no members. Fails on anything but an object, and on any member of the wrong JSON type.
Result<ActionRequest> decodeActionRequest(std::string_view body);
