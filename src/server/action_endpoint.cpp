/*
 * Answers one request to the action endpoint: it checks that the page sent it, decodes the JSON
 * body, then runs the action at once or returns a DeferredResponse that runs it later. The
 * "closing" notice is handled here, ahead of the action table. Each answer starts from the
 * response passed in, so the headers set there carry over.
 */
#include "server/action_endpoint.h"

#include <string_view>

#include "common/clock.h"
#include "common/json.h"
#include "common/media_type.h"

namespace {

constexpr std::string_view kForbiddenBody = R"({"error":"Forbidden"})";
constexpr std::string_view kInvalidRequestBody = R"({"error":"Invalid request"})";
constexpr std::string_view kBusy = "Too many actions are waiting. Try again in a moment.";

// Only the page itself may post actions: a same-origin JSON POST. A header these depend on
// that comes twice is refused, whatever its copies say.
bool isFromPage(std::string_view origin, const HttpRequest& request) {
  if (request.method != "POST") return false;
  // A missing Origin is refused as well: an empty optional never equals a filled one.
  if (request.soleHeader("Origin") != std::optional<std::string_view>(origin)) {
    return false;
  }
  const auto contentType = request.soleHeader("Content-Type");
  if (!contentType.has_value()) return false;
  const auto mediaType = parseMediaType(*contentType);
  if (!mediaType.has_value() || *mediaType != "application/json") return false;
  const auto fetchSite = request.soleHeader("Sec-Fetch-Site");
  // No sole value means the header is absent or repeated. Absent passes; repeated is refused,
  // because header() still finds a copy.
  if (!fetchSite.has_value()) return !request.header("Sec-Fetch-Site").has_value();
  return fetchSite->empty() || *fetchSite == "same-origin";
}

HttpResponse answer(HttpResponse response, int status, std::string body) {
  response.status = status;
  response.body = std::move(body);
  return response;
}

// The envelope of an action's result: its data, or its error.
HttpResponse envelope(HttpResponse response, ActionResult result) {
  if (!result.has_value()) {
    return answer(std::move(response), 400,
                  writeJsonLine(JsonMap{{"error", result.error().message}}));
  }
  // The envelope is put around the data where it lies: a workspace's state is large.
  std::string& body = *result;
  // The result is already JSON text, so it goes in unescaped: {"ok":true} becomes
  // {"data":{"ok":true}} and a line break.
  constexpr std::string_view kOpen = R"({"data":)";
  body.insert(0, kOpen);
  body += "}\n";
  return answer(std::move(response), 200, std::move(body));
}

}  // namespace

HttpReply serveAction(ActionContext& context, PageLiveness& liveness, std::string_view origin,
                      const HttpRequest& request, HttpResponse response) {
  response.setHeader("Content-Type", "application/json");
  if (!isFromPage(origin, request)) {
    return answer(std::move(response), 403, std::string(kForbiddenBody));
  }
  const auto decoded = decodeActionRequest(request.body);
  if (!decoded.has_value()) {
    return answer(std::move(response), 400, std::string(kInvalidRequestBody));
  }
  // Returns before touch(), so this request records only the time of closing.
  if (decoded->Action == "closing") {
    liveness.closing.store(wallNanosNow());
    return answer(std::move(response), 204, "");
  }
  liveness.touch(wallNanosNow());
  const Action* action = findAction(decoded->Action);
  // Unknown names come this way too, and dispatch turns them into an error, sent with status 400.
  if (action == nullptr || action->runs == Runs::kInPlace) {
    return envelope(std::move(response), dispatch(context, *decoded));
  }
  // Built from a copy of response, before the original is moved into the deferred run below.
  HttpResponse busy = answer(response, 503, writeJsonLine(JsonMap{{"error", kBusy}}));
  return DeferredResponse{
      .run =
          [&context, action, request = *decoded, response = std::move(response)] {
            return envelope(response, action->run(context, request));
          },
      .busy = std::move(busy),
  };
}
