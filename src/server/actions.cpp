// The action table: every action name the page may send, and what runs it.
#include <map>
#include <string_view>

#include "controller/service_origin.h"
#include "server/api.h"
#include "server/app_server.h"
#include "server/external_url.h"

namespace {

using ActionHandler = ActionResult (*)(AppServer& server, const ApiRequest& request);

ActionResult openExternal(AppServer& server, const ApiRequest& request) {
  const auto url = externalURL(request.URL, serviceHost());
  if (!url.has_value() || !server.openURL) return apiError("That link cannot be opened.");
  if (!server.openURL(*url).has_value()) return apiError("Could not open your web browser.");
  return JsonMap{{"opened", true}};
}

const std::map<std::string_view, ActionHandler> kActions = {
    {"ping",
     [](AppServer&, const ApiRequest&) -> ActionResult {
       return JsonMap{{"ok", true}};
     }},
    {"openExternal", openExternal},
};

}  // namespace

ActionResult dispatch(AppServer& server, const ApiRequest& request) {
  const auto it = kActions.find(request.Action);
  if (it == kActions.end()) return apiError("Unsupported action.");
  return it->second(server, request);
}
