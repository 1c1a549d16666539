// The action table: every action name the page may send, what runs it and where.
#include "server/actions.h"

#include <map>
#include <string_view>

#include "controller/controller.h"
#include "controller/service_origin.h"
#include "server/external_url.h"

namespace {

// Uses neither the context nor the request, so it has nothing to wait for and can run in place.
ActionResult ping(ActionContext&, const ActionRequest&) { return std::string(R"({"ok":true})"); }

ActionResult openExternal(ActionContext& context, const ActionRequest& request) {
  // Only the URL that externalUrl gives back is opened, never the page's own text. The service's
  // host is passed along for that decision.
  const auto url = externalUrl(request.URL, serviceHost());
  // A context without an openUrl callback gets the same answer as a refused link; a browser that
  // fails to open has its own message below.
  if (!url.has_value() || !context.openUrl) return actionError("That link cannot be opened.");
  if (!context.openUrl(*url).has_value()) return actionError("Could not open your web browser.");
  return std::string(R"({"opened":true})");
}

// A controller operation's result as an action's.
ActionResult result(ApiResult<JsonMap> outcome) {
  // The result overloads bring the controller's different return types to one ActionResult, so
  // that a table entry can be a single call. Of a failed operation only the Message goes on to the
  // page.
  if (!outcome.has_value()) return actionError(std::move(outcome.error().Message));
  return writeJson(toJson(std::move(*outcome)));
}
// A plain JsonMap has no error to pass on, so this form always gives data.
ActionResult result(JsonMap outcome) { return writeJson(toJson(std::move(outcome))); }
// Passed on as it stands, so the string must already be valid JSON: the endpoint puts it into its
// envelope without escaping.
ActionResult result(std::string state) { return state; }

// Every controller operation takes the controller's lock and may wait for the service: all
// run on a worker.
const std::map<std::string_view, Action> kActions = {
    {"ping", {ping, Runs::kInPlace}},
    {"openExternal", {openExternal, Runs::kOnWorker}},
    {"load",
     {[](ActionContext& c, const ActionRequest& r) { return result(c.ctrl.Load(r.Refresh)); },
      Runs::kOnWorker}},
    {"sendCode",
     {[](ActionContext& c, const ActionRequest& r) { return result(c.ctrl.SendCode(r.Email)); },
      Runs::kOnWorker}},
    {"verifyCode",
     {[](ActionContext& c, const ActionRequest& r) { return result(c.ctrl.VerifyCode(r.Code)); },
      Runs::kOnWorker}},
    {"verifyTwoFactor",
     {[](ActionContext& c, const ActionRequest& r) {
        // Both codes are handed over, whichever one the page sent; a missing one arrives as an
        // empty string.
        return result(c.ctrl.VerifyTwoFactor(r.Code, r.RecoveryCode));
      },
      Runs::kOnWorker}},
    {"cancelSignIn",
     {[](ActionContext& c, const ActionRequest&) { return result(c.ctrl.CancelSignIn()); },
      Runs::kOnWorker}},
    {"connectToken",
     {[](ActionContext& c, const ActionRequest& r) { return result(c.ctrl.ConnectToken(r.Token)); },
      Runs::kOnWorker}},
    {"selectAccount",
     {[](ActionContext& c, const ActionRequest& r) {
        return result(c.ctrl.SelectAccount(r.AccountID));
      },
      Runs::kOnWorker}},
    {"enable",
     {[](ActionContext& c, const ActionRequest& r) { return result(c.ctrl.Enable(r.AccountID)); },
      Runs::kOnWorker}},
    {"disconnect",
     {[](ActionContext& c, const ActionRequest&) { return result(c.ctrl.Disconnect()); },
      Runs::kOnWorker}},
    {"start",
     {[](ActionContext& c, const ActionRequest& r) {
        // All five arguments are strings, so take care with their order: the compiler may not
        // notice two that are swapped.
        return result(
            c.ctrl.Start(r.AccountID, r.ProjectID, r.ActivityID, r.Description, r.Timezone));
      },
      Runs::kOnWorker}},
    {"stop",
     {[](ActionContext& c, const ActionRequest& r) {
        return result(c.ctrl.Stop(r.AccountID, r.SessionID));
      },
      Runs::kOnWorker}},
    {"update",
     {[](ActionContext& c, const ActionRequest& r) {
        // A change the page sent as null is "" in this map and can't be told from one sent as an
        // empty string.
        return result(c.ctrl.Update(r.AccountID, r.SessionID, r.Changes));
      },
      Runs::kOnWorker}},
    {"retry",
     {[](ActionContext& c, const ActionRequest&) { return result(c.ctrl.Retry()); },
      Runs::kOnWorker}},
    {"discard",
     {[](ActionContext& c, const ActionRequest&) { return result(c.ctrl.Discard()); },
      Runs::kOnWorker}},
};

}  // namespace

// Gives null for an unknown name. The pointer stays good after the call because it points into the
// constant table, which is why serveAction can keep it for a deferred run.
const Action* findAction(std::string_view name) {
  const auto it = kActions.find(name);
  return it == kActions.end() ? nullptr : &it->second;
}

// Runs the action right here, on the calling thread, whatever its runs value says; choosing a
// worker is up to the caller. A request without an action has an empty name, which isn't in the
// table, and gets "Unsupported action."
ActionResult dispatch(ActionContext& context, const ActionRequest& request) {
  const Action* action = findAction(request.Action);
  if (action == nullptr) return actionError("Unsupported action.");
  return action->run(context, request);
}
