#pragma once

#include "common/json.h"
#include "controller/api_error.h"
#include "server/api_request.h"
#include "server/http_message.h"

struct AppServer;

// What an action gives back: its result (an object, or null), or an error whose message the
// page shows.
using ActionResult = ApiResult<Json>;

// Where an action runs: answers made from memory run in place on the server's I/O thread;
// anything that may block (the service, the controller's lock, starting a process) runs on
// a worker.
enum class Runs { inPlace, onWorker };

struct Action {
  ActionResult (*run)(AppServer& server, const ApiRequest& request);
  Runs runs;
};

// The action named `name` (exact, case-sensitive); none for a name not in the table.
const Action* findAction(std::string_view name);

// Answers a request for the action endpoint. `response` carries the headers every answer
// of the server has.
HttpReply serveAPI(AppServer& server, const HttpRequest& request, HttpResponse response);

// Runs the action `request.Action` names (exact, case-sensitive), wherever the caller is.
ActionResult dispatch(AppServer& server, const ApiRequest& request);
