#pragma once

#include "common/json.h"
#include "controller/api_error.h"
#include "server/api_request.h"
#include "server/http_message.h"

struct AppServer;

// What an action gives back: its result object, or an error whose message the page shows.
using ActionResult = ApiResult<JsonMap>;

// Answers a request for the action endpoint. `response` carries the headers every answer
// of the server has.
HttpResponse serveAPI(AppServer& server, const HttpRequest& request, HttpResponse response);

// Runs the action `request.Action` names (exact, case-sensitive).
ActionResult dispatch(AppServer& server, const ApiRequest& request);
