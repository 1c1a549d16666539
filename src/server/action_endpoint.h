#pragma once

#include <string_view>

#include "server/actions.h"
#include "server/http_message.h"
#include "server/page_liveness.h"

// Answers a request for the action endpoint: only the page, served at `origin`, may post
// actions; each is a sign of life in `liveness`, and runs with `context`. `response` carries
// the headers every answer of the server has.
HttpReply serveAction(ActionContext& context, PageLiveness& liveness, std::string_view origin,
                      const HttpRequest& request, HttpResponse response);
