// The action table: every action name the page may send, what runs it and where.
#include <map>
#include <string_view>

#include "controller/service_origin.h"
#include "server/api.h"
#include "server/app_server.h"
#include "server/external_url.h"

namespace {

ActionResult ping(AppServer&, const ApiRequest&) { return JsonMap{{"ok", true}}; }

ActionResult openExternal(AppServer& server, const ApiRequest& request) {
  const auto url = externalURL(request.URL, serviceHost());
  if (!url.has_value() || !server.openURL) return apiError("That link cannot be opened.");
  if (!server.openURL(*url).has_value()) return apiError("Could not open your web browser.");
  return JsonMap{{"opened", true}};
}

const std::map<std::string_view, Action> kActions = {
    {"ping", {ping, Runs::inPlace}},
    {"openExternal", {openExternal, Runs::onWorker}},
};

}  // namespace

const Action* findAction(std::string_view name) {
  const auto it = kActions.find(name);
  return it == kActions.end() ? nullptr : &it->second;
}

ActionResult dispatch(AppServer& server, const ApiRequest& request) {
  const Action* action = findAction(request.Action);
  if (action == nullptr) return apiError("Unsupported action.");
  return action->run(server, request);
}
