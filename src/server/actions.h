#pragma once

// The actions the page may post, by name: what each runs, and where.

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "server/action_request.h"

class Controller;

// What an action may use: the controller, and a way to open links outside the app window.
struct ActionContext {
  using OpenUrl = std::function<Status(const std::string& url)>;

  Controller& ctrl;
  const OpenUrl openUrl;  // may be empty
};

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
  ActionResult (*run)(ActionContext& context, const ActionRequest& request);
  Runs runs;
};

// The action named `name` (exact, case-sensitive); none for a name not in the table.
const Action* findAction(std::string_view name);

// Runs the action `request.Action` names (exact, case-sensitive), wherever the caller is.
ActionResult dispatch(ActionContext& context, const ActionRequest& request);
