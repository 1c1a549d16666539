#pragma once

#include <expected>
#include <string>

#include "common/json.h"
#include "server/action_request.h"
#include "server/http_message.h"

struct RequestHandler;

// Why an action failed, in a sentence the page shows as it is.
struct ActionError {
  std::string message;
};

// What an action gives back: its result as JSON text (an object, or null), or an error for
// the page.
using ActionResult = std::expected<std::string, ActionError>;

inline std::unexpected<ActionError> actionError(std::string message) {
  return std::unexpected(ActionError{std::move(message)});
}

// Where an action runs: answers made from memory run in place on the server's I/O thread;
// anything that may block (the service, the controller's lock, starting a process) runs on
// a worker.
enum class Runs { kInPlace, kOnWorker };

struct Action {
  ActionResult (*run)(RequestHandler& server, const ActionRequest& request);
  Runs runs;
};

// The action named `name` (exact, case-sensitive); none for a name not in the table.
const Action* findAction(std::string_view name);

// Answers a request for the action endpoint. `response` carries the headers every answer
// of the server has.
HttpReply serveAction(RequestHandler& server, const HttpRequest& request, HttpResponse response);

// Runs the action `request.Action` names (exact, case-sensitive), wherever the caller is.
ActionResult dispatch(RequestHandler& server, const ActionRequest& request);
