#pragma once

#include <map>
#include <string>
#include <string_view>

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
  std::map<std::string, std::string> Changes;
  std::string URL;
};

// Reads the first JSON value of `body` into an ActionRequest. A bare null is a request with
// no members. Fails on anything but an object, and on any member of the wrong JSON type.
Result<ActionRequest> decodeActionRequest(std::string_view body);
