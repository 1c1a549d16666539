// The action table: every action name the page may send, what runs it and where.
#include <map>
#include <string_view>

#include "controller/controller.h"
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

// A controller operation's result as an action's.
ActionResult result(ApiResult<JsonMap> outcome) {
  if (!outcome.has_value()) return std::unexpected(std::move(outcome).error());
  return toJson(std::move(*outcome));
}
ActionResult result(JsonMap outcome) { return toJson(std::move(outcome)); }

// Every controller operation takes the controller's lock and may wait for the service: all
// run on a worker.
const std::map<std::string_view, Action> kActions = {
    {"ping", {ping, Runs::inPlace}},
    {"openExternal", {openExternal, Runs::onWorker}},
    {"load",
     {[](AppServer& s, const ApiRequest& r) { return result(s.ctrl.Load(r.Refresh)); },
      Runs::onWorker}},
    {"sendCode",
     {[](AppServer& s, const ApiRequest& r) { return result(s.ctrl.SendCode(r.Email)); },
      Runs::onWorker}},
    {"verifyCode",
     {[](AppServer& s, const ApiRequest& r) { return result(s.ctrl.VerifyCode(r.Code)); },
      Runs::onWorker}},
    {"verifyTwoFactor",
     {[](AppServer& s, const ApiRequest& r) {
        return result(s.ctrl.VerifyTwoFactor(r.Code, r.RecoveryCode));
      },
      Runs::onWorker}},
    {"cancelSignIn",
     {[](AppServer& s, const ApiRequest&) { return result(s.ctrl.CancelSignIn()); },
      Runs::onWorker}},
    {"connectToken",
     {[](AppServer& s, const ApiRequest& r) { return result(s.ctrl.ConnectToken(r.Token)); },
      Runs::onWorker}},
    {"selectAccount",
     {[](AppServer& s, const ApiRequest& r) { return result(s.ctrl.SelectAccount(r.AccountID)); },
      Runs::onWorker}},
    {"enable",
     {[](AppServer& s, const ApiRequest& r) { return result(s.ctrl.Enable(r.AccountID)); },
      Runs::onWorker}},
    {"disconnect",
     {[](AppServer& s, const ApiRequest&) { return result(s.ctrl.Disconnect()); }, Runs::onWorker}},
    {"start",
     {[](AppServer& s, const ApiRequest& r) {
        return result(
            s.ctrl.Start(r.AccountID, r.ProjectID, r.ActivityID, r.Description, r.Timezone));
      },
      Runs::onWorker}},
    {"stop",
     {[](AppServer& s, const ApiRequest& r) {
        return result(s.ctrl.Stop(r.AccountID, r.SessionID));
      },
      Runs::onWorker}},
    {"update",
     {[](AppServer& s, const ApiRequest& r) {
        return result(s.ctrl.Update(r.AccountID, r.SessionID, r.Changes));
      },
      Runs::onWorker}},
    {"retry",
     {[](AppServer& s, const ApiRequest&) { return result(s.ctrl.Retry()); }, Runs::onWorker}},
    {"discard",
     {[](AppServer& s, const ApiRequest&) { return result(s.ctrl.Discard()); }, Runs::onWorker}},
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
