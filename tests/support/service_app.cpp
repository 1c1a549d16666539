/*
 * Runs a controller against a fake service and posts actions to it through a loopback server, so a
 * test gets the answers a page would get. act() goes through app to ctrl, and the two free
 * functions unpack the envelope that comes back. storedText() and store() bypass the controller
 * and work on the file at storePath().
 */
#include "service_app.h"

#include <filesystem>

#include "platform/protect.h"

Json actionData(const ClientResponse& response) {
  const auto json = readJson(response.body);
  if (response.status != 200 || !json.has_value() || !json->contains("data")) return nullptr;
  return (*json)["data"];
}

std::string actionError(const ClientResponse& response) {
  const auto json = readJson(response.body);
  if (response.status != 400 || !json.has_value() || !json->contains("error")) return "";
  return (*json)["error"].get<std::string>();
}

// The arguments for ctrl read dir (through storePath()) and service, so both must be declared
// before it; app serves ctrl and comes last.
ServiceApp::ServiceApp(Clock& clock)
    : ctrl(storePath(), service.origin(),
           newHttpClient({.timeout = std::chrono::seconds(10),
                          .bodyLimit = kServiceAnswerLimit,
                          .extraCaFile = service.caFile()}),
           clock),
      app(ctrl) {}

ClientResponse ServiceApp::act(const std::string& action, JsonMap members) {
  members["action"] = action;
  return app.postAction(writeJson(Json(members)));
}

std::string ServiceApp::storePath() const {
  return (dir.path() / "Vel" / "TimeTracker" / "connection.dat").string();
}

std::string ServiceApp::storedText() {
  if (!std::filesystem::exists(storePath())) return "";
  // The marker tells a file that can't be unprotected from a missing one, which gives "".
  return unprotectBytes(readFile(storePath())).value_or("<unreadable>");
}

void ServiceApp::store(const StoredConnection& connection) {
  // The store keeps no state between calls: one of its own writes the same file.
  const auto saved = ConnectionStore(storePath()).saveConnection(connection);
  EXPECT_TRUE(saved.has_value()) << saved.error().Message;
}
