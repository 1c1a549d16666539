// The action table: every action name the page may send, what runs it and where.
#include <map>
#include <string_view>

#include "controller/controller.h"
#include "controller/service_origin.h"
#include "server/action_endpoint.h"
#include "server/external_url.h"
#include "server/request_handler.h"

namespace {

ActionResult ping(RequestHandler&, const ActionRequest&) { return std::string(R"({"ok":true})"); }

ActionResult openExternal(RequestHandler& server, const ActionRequest& request) {
  const auto url = externalUrl(request.URL, serviceHost());
  if (!url.has_value() || !server.openUrl) return actionError("That link cannot be opened.");
  if (!server.openUrl(*url).has_value()) return actionError("Could not open your web browser.");
  return std::string(R"({"opened":true})");
}

// A controller operation's result as an action's.
ActionResult result(ApiResult<JsonMap> outcome) {
  if (!outcome.has_value()) return actionError(std::move(outcome.error().Message));
  return writeJson(toJson(std::move(*outcome)));
}
ActionResult result(JsonMap outcome) { return writeJson(toJson(std::move(outcome))); }
ActionResult result(std::string state) { return state; }

// Every controller operation takes the controller's lock and may wait for the service: all
// run on a worker.
const std::map<std::string_view, Action> kActions = {
    {"ping", {ping, Runs::kInPlace}},
    {"openExternal", {openExternal, Runs::kOnWorker}},
    {"load",
     {[](RequestHandler& s, const ActionRequest& r) { return result(s.ctrl.Load(r.Refresh)); },
      Runs::kOnWorker}},
    {"sendCode",
     {[](RequestHandler& s, const ActionRequest& r) { return result(s.ctrl.SendCode(r.Email)); },
      Runs::kOnWorker}},
    {"verifyCode",
     {[](RequestHandler& s, const ActionRequest& r) { return result(s.ctrl.VerifyCode(r.Code)); },
      Runs::kOnWorker}},
    {"verifyTwoFactor",
     {[](RequestHandler& s, const ActionRequest& r) {
        return result(s.ctrl.VerifyTwoFactor(r.Code, r.RecoveryCode));
      },
      Runs::kOnWorker}},
    {"cancelSignIn",
     {[](RequestHandler& s, const ActionRequest&) { return result(s.ctrl.CancelSignIn()); },
      Runs::kOnWorker}},
    {"connectToken",
     {[](RequestHandler& s, const ActionRequest& r) {
        return result(s.ctrl.ConnectToken(r.Token));
      },
      Runs::kOnWorker}},
    {"selectAccount",
     {[](RequestHandler& s, const ActionRequest& r) {
        return result(s.ctrl.SelectAccount(r.AccountID));
      },
      Runs::kOnWorker}},
    {"enable",
     {[](RequestHandler& s, const ActionRequest& r) { return result(s.ctrl.Enable(r.AccountID)); },
      Runs::kOnWorker}},
    {"disconnect",
     {[](RequestHandler& s, const ActionRequest&) { return result(s.ctrl.Disconnect()); },
      Runs::kOnWorker}},
    {"start",
     {[](RequestHandler& s, const ActionRequest& r) {
        return result(
            s.ctrl.Start(r.AccountID, r.ProjectID, r.ActivityID, r.Description, r.Timezone));
      },
      Runs::kOnWorker}},
    {"stop",
     {[](RequestHandler& s, const ActionRequest& r) {
        return result(s.ctrl.Stop(r.AccountID, r.SessionID));
      },
      Runs::kOnWorker}},
    {"update",
     {[](RequestHandler& s, const ActionRequest& r) {
        return result(s.ctrl.Update(r.AccountID, r.SessionID, r.Changes));
      },
      Runs::kOnWorker}},
    {"retry",
     {[](RequestHandler& s, const ActionRequest&) { return result(s.ctrl.Retry()); },
      Runs::kOnWorker}},
    {"discard",
     {[](RequestHandler& s, const ActionRequest&) { return result(s.ctrl.Discard()); },
      Runs::kOnWorker}},
};

}  // namespace

const Action* findAction(std::string_view name) {
  const auto it = kActions.find(name);
  return it == kActions.end() ? nullptr : &it->second;
}

ActionResult dispatch(RequestHandler& server, const ActionRequest& request) {
  const Action* action = findAction(request.Action);
  if (action == nullptr) return actionError("Unsupported action.");
  return action->run(server, request);
}
