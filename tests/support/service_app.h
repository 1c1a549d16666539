#pragma once

#include <string>

#include "common/json.h"
#include "controller/controller.h"
#include "fake_service.h"
#include "test_app.h"
#include "test_util.h"

// The `data` of a data envelope; null for any other answer.
Json actionData(const ClientResponse& response);

// The `error` of an error envelope; "" for any other answer.
std::string actionError(const ClientResponse& response);

// The action endpoint and a controller of its own against the scripted fake service (over
// TLS where the platform has it), with connection.dat in a folder of the test's.
class ServiceApp {
 public:
  // `clock` is the controller's: a test may hold it to move time.
  explicit ServiceApp(Clock& clock = systemClock());

  // Posts one action with the page's headers; `members` are the request's other members.
  ClientResponse act(const std::string& action, JsonMap members = {});

  std::string storePath() const;
  // The JSON text connection.dat holds; "" when there is none.
  std::string storedText();
  // Saves `connection` as a sign-in would.
  void store(const StoredConnection& connection);

  FakeService service;
  TempDir dir;
  Controller ctrl;
  TestApp app;
};
