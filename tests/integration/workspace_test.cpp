// The state object and the account operations through the real action endpoint, against the
// scripted fake service: what the page gets, what the service was sent, what the file holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "service_app.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kWorkspacePath = "/api/v1/mobile/time-tracker/workspace";
constexpr const char* kAccountsPath = "/api/v1/auth/mobile/accounts";
constexpr const char* kSignedOutByService = "You have been signed out of Velkora. Sign in again.";

// A workspace answer for account `id`, with `members` added to it.
std::string workspaceFor(const std::string& id, const std::string& members = "") {
  // Both arguments are pasted into the JSON as they stand, so `id` must need no escaping and
  // `members` must be empty or start with a comma. For example, `workspaceFor("def")` names the
  // account "Team def", a name a later test looks for.
  return R"({"account":{"id":")" + id + R"(","name":"Team )" + id +
         R"("},"module":{"enabled":true,"can_enable":false})" + members + "}";
}

// `list` is raw JSON text rather than a list type, so a test can also pass something that is no
// list, such as `"x"` in quotes.
std::string accounts(const std::string& list) { return R"({"data":)" + list + "}"; }

// GoogleTest builds a new fixture for each test, so sign-in, cached accounts, waiting notice and
// request count all start empty. Answers are queued before the action that uses them, in the order
// in which the action sends its requests.
class WorkspaceTest : public testing::Test {
 protected:
  // Writes the sign-in straight to the store and sends nothing, so it does not change the request
  // count. Calling it again replaces what is stored, which is also how a test gets rid of a
  // pending action.
  void signIn(const std::string& accountId = "acc") {
    m.store({.Token = "tok", .AccountID = accountId, .Pending = std::nullopt});
  }

  // A load that answered the ready form with the cache filled: two service requests.
  void loadReady(const std::string& id = "acc") {
    // The order matters: a load asks for the workspace first and for the account list second.
    m.service.enqueue({.body = workspaceFor(id)});
    // The second account, `b`, is there so that a test has another workspace to switch to.
    m.service.enqueue(
        {.body = accounts(R"([{"id":")" + id + R"(","name":"A"},{"id":"b","name":"B"}])")});
    // A failed ASSERT in a helper returns from the helper alone, so the calling test would carry
    // on after it.
    ASSERT_EQ(actionData(m.act("load"))["ready"], true);
  }

  std::size_t requestCount() const { return m.service.requests().size(); }

  ServiceApp m;
};

TEST_F(WorkspaceTest, SignedOutForm) {
  const auto response = m.act("load");
  // The whole body is compared as text, so the order of the keys and the closing newline are part
  // of the check.
  EXPECT_EQ(
      response.body,
      R"({"data":{"connected":false,"notice":"","signIn":{"email":"","message":"","step":"email"}}})"
      "\n");
  EXPECT_EQ(m.ctrl.status()->state, TrayState::kSignedOut);
  EXPECT_EQ(requestCount(), 0u);
}

TEST_F(WorkspaceTest, ReadyFormAsThePageGetsIt) {
  signIn();
  // The answer mixes members the page gets with ones that must be dropped: `billable`, `unknown`,
  // `avatar`, the second account list's `plan`, and the archived activity `b`. The null `recent`
  // must come out as an empty list.
  m.service.enqueue({.body = workspaceFor("acc", R"(,
      "settings":{"timezone":"Europe/London","daily_target_seconds":28800,"week_start":1},
      "timer":{"active":true,"state_version":7,"server_time":"2026-12-15T10:00:00Z",
               "session":{"id":"s1","description":"Write <docs>","started_at":"2026-12-15T09:00:00Z",
                          "project_id":"p1","project_name":"Web","billable":true}},
      "projects":[{"id":"p1","name":"Web","colour":"#f00","unknown":1},{"id":"p2","name":"Site","location_policy":"required"}],
      "activities":[{"id":"a","name":"A"},{"id":"b","name":"B","is_archived":true},{"id":"c","name":"C","is_archived":false}],
      "today":{"date":"2026-12-15","total_seconds":3600,"entries":[]},
      "user":{"name":"Ann","email":"ann@example.com","avatar":"x"},
      "recent":null)")});
  m.service.enqueue(
      {.body = accounts(
           R"([{"id":"acc","name":"Team","slug":"team","plan":"x"},{"id":"b","name":"B","is_personal":true}])")});

  const auto response = m.act("load");
  EXPECT_EQ(
      response.body,
      R"({"data":{"accountId":"acc","accounts":[{"id":"acc","name":"Team","slug":"team"},{"id":"b","name":"B","is_personal":true}],)"
      R"("activities":[{"id":"a","name":"A"},{"id":"c","name":"C"}],"canEnable":false,"connected":true,"enabled":true,"notice":"","pending":null,)"
      R"("projects":[{"id":"p1","name":"Web","colour":"#f00"},{"id":"p2","name":"Site","location_policy":"required"}],)"
      R"("ready":true,"recent":[],"targetSeconds":28800,)"
      R"("timer":{"active":true,"state_version":7,"server_time":"2026-12-15T10:00:00Z","session":{"id":"s1","project_id":"p1","project_name":"Web","description":"Write \u003cdocs\u003e","started_at":"2026-12-15T09:00:00Z"}},)"
      R"("timezone":"Europe/London","today":{"date":"2026-12-15","total_seconds":3600,"entries":[]},"user":{"name":"Ann","email":"ann@example.com"}}})"
      "\n");

  const auto requests = m.service.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, std::string(kWorkspacePath) + "?account_id=acc");
  EXPECT_EQ(requests[0].header("Authorization"), std::optional<std::string_view>("Bearer tok"));
  EXPECT_EQ(requests[1].target, kAccountsPath);
  const auto status = m.ctrl.status();
  EXPECT_EQ(status->state, TrayState::kRunning);
  // The tray's label holds the plain description; the escaping belongs to the JSON answer alone.
  EXPECT_EQ(status->label, "Write <docs>");
}

TEST_F(WorkspaceTest, WorkspaceMembersTheServiceLeftOutOrSentOdd) {
  struct Case {
    std::string name;
    std::string members;  // added to the workspace answer
    Json timezone;
    Json targetSeconds;
  };
  // A time zone that is refused becomes an empty string and the load still succeeds. The length
  // limit is tested from both sides: "A" plus 63 letters makes 64 characters and is kept, while
  // "A" plus 64 makes 65 and is dropped. The empty zone comes with a target of 60 to show that one
  // setting does not take the other with it.
  const Case cases[] = {
      {"no settings", "", "", 0},
      {"zone with a sign", R"(,"settings":{"timezone":"Etc/GMT+5"})", "Etc/GMT+5", 0},
      {"zone with a space", R"(,"settings":{"timezone":"Europe/Lon don"})", "", 0},
      {"zone with a semicolon", R"(,"settings":{"timezone":"UTC;x"})", "", 0},
      {"empty zone", R"(,"settings":{"timezone":"","daily_target_seconds":60})", "", 60},
      {"zone of 64", R"(,"settings":{"timezone":"A)" + std::string(63, 'b') + R"("})",
       "A" + std::string(63, 'b'), 0},
      {"zone of 65", R"(,"settings":{"timezone":"A)" + std::string(64, 'b') + R"("})", "", 0},
      {"zone starting with a digit", R"(,"settings":{"timezone":"1Europe"})", "", 0},
  };
  signIn();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case also sends `projects` as null and leaves `recent` out, so both ways of having no
    // list are checked to give an empty one.
    m.service.enqueue({.body = workspaceFor("acc", c.members + R"(,"projects":null)")});
    // Only the first load asks for the account list; later cases use the cached one. A list answer
    // queued for them would be left over and taken by the next workspace request.
    if (requestCount() == 0) m.service.enqueue({.body = accounts("[]")});
    const Json state = actionData(m.act("load"));
    EXPECT_EQ(state["timezone"], c.timezone);
    EXPECT_EQ(state["targetSeconds"], c.targetSeconds);
    EXPECT_EQ(state["projects"], Json::array());
    EXPECT_EQ(state["recent"], Json::array());
    // Single records the service left out stay null, unlike lists, which become empty.
    EXPECT_EQ(state["timer"], nullptr);
    EXPECT_EQ(state["today"], nullptr);
    EXPECT_EQ(state["user"], nullptr);
  }
}

TEST_F(WorkspaceTest, TheAccountListIsFetchedOnceUnlessRefreshed) {
  signIn();
  loadReady();
  EXPECT_EQ(requestCount(), 2u);

  m.service.enqueue({.body = workspaceFor("acc")});
  // Both accounts come from the list cached by `loadReady`, as no list answer was queued for this
  // load.
  EXPECT_EQ(actionData(m.act("load"))["accounts"].size(), 2u);
  EXPECT_EQ(requestCount(), 3u);  // the workspace alone

  m.service.enqueue({.body = workspaceFor("acc")});
  m.service.enqueue({.body = accounts(R"([{"id":"acc","name":"A"}])")});
  EXPECT_EQ(actionData(m.act("load", {{"refresh", true}}))["accounts"].size(), 1u);
  // The refresh costs two requests although the cache was filled: 3 before it, plus the workspace
  // and the list.
  EXPECT_EQ(requestCount(), 5u);
}

TEST_F(WorkspaceTest, AccountListAnswersThatLeaveTheCurrentWorkspaceOrTheCache) {
  struct Case {
    std::string name;
    FakeAnswer answer;
    std::vector<std::string> ids;  // the workspaces the state lists afterwards
  };
  // The cases share one cache, so their order matters. The first two leave just the current
  // workspace, "two" then fills the cache with `acc` and `b`, and the last three expect that pair
  // because a failed fetch must not replace it.
  const Case cases[] = {
      {"403 with a code", {.status = 403, .body = R"({"message":"No.","code":"x"})"}, {"acc"}},
      {"empty list", {.body = accounts("[]")}, {"acc"}},
      {"two",
       {.body = accounts(R"([{"id":"acc","name":"A"},{"id":"b","name":"B"}])")},
       {"acc", "b"}},
      {"undecodable: the cache stays", {.body = accounts(R"("x")")}, {"acc", "b"}},
      {"unreachable: the cache stays", {.drop = true}, {"acc", "b"}},
      {"a 500: the cache stays", {.status = 500}, {"acc", "b"}},
  };
  signIn();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m.service.enqueue({.body = workspaceFor("acc")});
    m.service.enqueue(c.answer);
    // Without `refresh` the load would use the cache and leave the case's answer in the queue.
    const Json state = actionData(m.act("load", {{"refresh", true}}));
    // A failed account list does not fail the load: the workspace itself was read.
    EXPECT_EQ(state["ready"], true);
    std::vector<std::string> ids;
    for (const Json& account : state["accounts"]) ids.push_back(account["id"]);
    EXPECT_EQ(ids, c.ids);
  }
}

TEST_F(WorkspaceTest, AWorkspaceNoLongerOpenFallsBackToTheDefaultAndIsRemembered) {
  // The id holds characters that must be percent-encoded in a query: the space becomes %20, the
  // plus %2B, the slash %2F, and é its two UTF-8 bytes, %C3%A9.
  signIn("old one+/é");
  // This 403 has no `code`, which is what makes the load ask again without an account id. A 403
  // with a code is reported as an error instead.
  m.service.enqueue({.status = 403, .body = R"({"message":"You can't open that workspace."})"});
  m.service.enqueue({.body = workspaceFor("def")});
  m.service.enqueue({.status = 403});

  const Json state = actionData(m.act("load"));
  EXPECT_EQ(state["ready"], true);
  EXPECT_EQ(state["accountId"], "def");
  // The list was refused with a 403, so the one entry is built from the workspace answer's own
  // account.
  EXPECT_EQ(state["accounts"], Json::parse(R"([{"id":"def","name":"Team def"}])"));
  EXPECT_EQ(m.storedText(), R"({"token":"tok","accountId":"def","pending":null})");

  const auto requests = m.service.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].target, std::string(kWorkspacePath) + "?account_id=old%20one%2B%2F%C3%A9");
  EXPECT_EQ(requests[1].target, kWorkspacePath);
  EXPECT_EQ(requests[2].target, kAccountsPath);
}

TEST_F(WorkspaceTest, ErrorFormKeepsTheSignInAndTheNotice) {
  const PendingCommand pending{.Action = "start",
                               .Label = "Start Web",
                               .Route = "/api/v1/mobile/time-tracker/timer/start",
                               .Method = "",
                               .Body = {{"command_id", "c1"}}};
  // A notice waiting from an earlier sign-out stays through the error form.
  signIn();
  // The sign-out leaves the notice "Signed out." waiting. Storing a sign-in again afterwards does
  // not clear it.
  m.service.enqueue({.status = 204});
  ASSERT_EQ(m.act("disconnect").status, 200);
  m.store({.Token = "tok", .AccountID = "acc", .Pending = pending});

  // A 403 that carries a code is not retried without the workspace.
  m.service.enqueue(
      {.status = 403,
       .body = R"({"message":"Time Tracker is off & locked.","code":"module_disabled"})"});
  // The page gets just the action and label of the pending command, not its route or body.
  // `accounts` is null because no list has been fetched yet.
  EXPECT_EQ(
      m.act("load").body,
      R"({"data":{"accountId":"acc","accounts":null,"connected":true,"error":"Time Tracker is off \u0026 locked.",)"
      R"("pending":{"action":"start","label":"Start Web"},"ready":false}})"
      "\n");
  // One request for the sign-out and one for the load, so there was no second try.
  EXPECT_EQ(requestCount(), 2u);

  m.service.enqueue({.drop = true});
  EXPECT_EQ(actionData(m.act("load"))["error"],
            "Could not reach Velkora. Check your internet connection.");

  m.service.enqueue({.body = workspaceFor("acc")});
  m.service.enqueue({.body = accounts("[]")});
  // The first ready answer hands the notice over, and the load after it finds none left. That
  // second load needs no list answer, since this one has cached the list.
  EXPECT_EQ(actionData(m.act("load"))["notice"], "Signed out.");
  m.service.enqueue({.body = workspaceFor("acc")});
  EXPECT_EQ(actionData(m.act("load"))["notice"], "");
}

TEST_F(WorkspaceTest, UnexpectedWorkspaceAnswers) {
  signIn();
  // A list of empty records would cost a hundred times its text once read.
  std::string emptyRecords = R"({"account":{"id":"acc"},"today":{"entries":[{})";
  for (int i = 0; i < 500'000; ++i) emptyRecords += ",{}";
  emptyRecords += "]}}";
  // In turn: no body, a list in place of an object, an empty account id, `projects` as an object,
  // and 500,001 empty entries, about 1.5 MB of text.
  for (const std::string& body :
       {std::string(""), std::string("[]"), workspaceFor(""),
        std::string(R"({"account":{"id":"acc"},"projects":{}})"), emptyRecords}) {
    // Cut to 80 characters so that a failure does not print the huge body.
    SCOPED_TRACE(body.substr(0, 80));
    m.service.enqueue({.status = body.empty() ? 204 : 200, .body = body});
    EXPECT_EQ(actionData(m.act("load"))["error"],
              "Velkora returned an unexpected Time Tracker response.");
  }
  // A bad answer is no reason to sign out or to change the stored workspace.
  EXPECT_EQ(m.storedText(), R"({"token":"tok","accountId":"acc","pending":null})");
}

TEST_F(WorkspaceTest, AnotherWorkspaceIdIsStoredAndTheListFetchedAgain) {
  signIn();
  loadReady();
  // The service answers for another account than the one asked for. The cached list was fetched
  // under `acc`, so it is asked for again even without `refresh`: 2 requests from `loadReady` plus
  // 2 here make 4.
  m.service.enqueue({.body = workspaceFor("acc2")});
  m.service.enqueue({.body = accounts(R"([{"id":"acc2","name":"Two"}])")});
  const Json state = actionData(m.act("load"));
  EXPECT_EQ(state["accountId"], "acc2");
  EXPECT_EQ(state["accounts"].size(), 1u);
  EXPECT_EQ(requestCount(), 4u);
  EXPECT_EQ(m.storedText(), R"({"token":"tok","accountId":"acc2","pending":null})");
}

TEST_F(WorkspaceTest, ACorrectedIdThatCannotBeSavedIsAnError) {
  signIn();
  // A folder where the temporary file must go makes every save fail.
  fs::create_directories(m.storePath() + ".tmp/x");
  m.service.enqueue({.body = workspaceFor("acc2")});
  const Json state = actionData(m.act("load"));
  EXPECT_EQ(state["ready"], false);
  // The answer keeps the old id, in step with the file, instead of showing a workspace that would
  // be forgotten at the next start.
  EXPECT_EQ(state["accountId"], "acc");
  EXPECT_NE(state["error"], "");
  EXPECT_EQ(m.storedText(), R"({"token":"tok","accountId":"acc","pending":null})");
}

TEST_F(WorkspaceTest, TheServiceEndingTheSignInSignsOutWithANoticeShownOnce) {
  signIn();
  m.service.enqueue({.status = 401, .body = R"({"message":"Unauthenticated."})"});
  Json state = actionData(m.act("load"));
  EXPECT_EQ(state["connected"], false);
  EXPECT_EQ(state["notice"], kSignedOutByService);
  EXPECT_FALSE(fs::exists(m.storePath()));
  EXPECT_EQ(m.ctrl.status()->state, TrayState::kSignedOut);
  // No answer is queued: with the sign-in gone, a load has nothing to ask the service.
  EXPECT_EQ(actionData(m.act("load"))["notice"], "");
}

TEST_F(WorkspaceTest, AnUnreadableSavedSignInIsNoticedOnce) {
  fs::create_directories(fs::path(m.storePath()).parent_path());
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // load reads it.
  std::ofstream(m.storePath()) << "not protected";
  EXPECT_EQ(actionData(m.act("load"))["notice"],
            "Your saved sign-in could not be read on this computer. Sign in again.");
  EXPECT_EQ(actionData(m.act("load"))["notice"], "");
}

TEST_F(WorkspaceTest, SelectAccountChecksInOrder) {
  EXPECT_EQ(actionError(m.act("selectAccount", {{"accountId", "b"}})), "Sign in to Velkora first.");
  signIn();
  // Nothing is known of this sign-in's workspaces before a load.
  EXPECT_EQ(actionError(m.act("selectAccount", {{"accountId", "acc"}})),
            "This sign-in cannot use that workspace.");
  loadReady();
  // Ids are compared exactly: the list has `b`, not `B`.
  EXPECT_EQ(actionError(m.act("selectAccount", {{"accountId", "B"}})),
            "This sign-in cannot use that workspace.");

  // `b` is a known workspace here, so the refusal comes from the pending action alone.
  m.store({.Token = "tok", .AccountID = "acc", .Pending = PendingCommand{.Action = "stop"}});
  EXPECT_EQ(actionError(m.act("selectAccount", {{"accountId", "b"}})),
            "Send or discard your last timer action before switching workspace.");

  // Clears the pending action. The account list from `loadReady` is still cached, which lets `b`
  // be chosen without another load.
  signIn();
  const std::size_t before = requestCount();
  EXPECT_EQ(m.act("selectAccount", {{"accountId", "b"}}).body, "{\"data\":{\"selected\":true}}\n");
  EXPECT_EQ(m.storedText(), R"({"token":"tok","accountId":"b","pending":null})");
  // Switching changes the stored id and sends nothing; the next load fetches the new workspace.
  EXPECT_EQ(requestCount(), before);
}

TEST_F(WorkspaceTest, Enable) {
  EXPECT_EQ(actionError(m.act("enable", {{"accountId", "acc"}})), "Sign in to Velkora first.");
  signIn();
  // The page names the workspace it is showing. If that is not the stored one, the action stops
  // before any request, so the wrong workspace can't be enabled.
  EXPECT_EQ(actionError(m.act("enable", {{"accountId", "other"}})),
            "The workspace changed. Try again.");
  EXPECT_EQ(requestCount(), 0u);

  m.service.enqueue({.status = 204});
  EXPECT_EQ(m.act("enable", {{"accountId", "acc"}}).body, "{\"data\":{\"enabled\":true}}\n");
  auto requests = m.service.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/api/v1/mobile/time-tracker/enable");
  EXPECT_EQ(requests[0].body, R"({"account_id":"acc"})");

  // A 403 passes on the service's own message and keeps the sign-in, whereas the 401 below removes
  // it.
  m.service.enqueue({.status = 403, .body = R"({"message":"Only admins can do that."})"});
  EXPECT_EQ(actionError(m.act("enable", {{"accountId", "acc"}})), "Only admins can do that.");
  EXPECT_TRUE(fs::exists(m.storePath()));

  m.service.enqueue({.status = 401});
  EXPECT_EQ(actionError(m.act("enable", {{"accountId", "acc"}})),
            "Your sign-in has expired. Sign in again.");
  EXPECT_FALSE(fs::exists(m.storePath()));
  EXPECT_EQ(actionData(m.act("load"))["notice"], kSignedOutByService);
}

TEST_F(WorkspaceTest, Disconnect) {
  struct Case {
    std::string name;
    std::optional<FakeAnswer> answer;  // none: nothing stored, nothing sent
    bool revoked;
  };
  // `revoked` tells whether the session is over at the service. A 401 counts as revoked, because
  // the service no longer accepts the token, and so does having nothing stored. An unreachable
  // service or a 500 leaves that open, so the result is false.
  const Case cases[] = {
      {"ended at the service", FakeAnswer{.status = 204}, true},
      {"the service no longer knew it", FakeAnswer{.status = 401}, true},
      {"unreachable", FakeAnswer{.drop = true}, false},
      {"refused", FakeAnswer{.status = 500}, false},
      {"nothing stored", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fake service, so each compares with the count at its own start.
    const std::size_t before = requestCount();
    if (c.answer.has_value()) {
      signIn();
      m.service.enqueue(*c.answer);
    }
    const auto response = m.act("disconnect");
    EXPECT_EQ(response.body, std::string(R"({"data":{"connected":false,"revoked":)") +
                                 (c.revoked ? "true" : "false") + "}}\n");
    // The local sign-in goes even when the service could not be told.
    EXPECT_FALSE(fs::exists(m.storePath()));
    EXPECT_EQ(requestCount(), before + (c.answer.has_value() ? 1 : 0));
    if (c.answer.has_value()) {
      const auto sent = m.service.requests().back();
      EXPECT_EQ(sent.target, "/api/v1/auth/mobile/logout");
      EXPECT_EQ(sent.header("Authorization"), std::optional<std::string_view>("Bearer tok"));
    }
    // This load also uses up the notice, so the next case starts without one.
    EXPECT_EQ(actionData(m.act("load"))["notice"],
              c.revoked ? "Signed out."
                        : "Signed out on this computer. Velkora could not be reached to end "
                          "the session there.");
  }
}

TEST_F(WorkspaceTest, DisconnectThatCannotRemoveTheFileChangesNothing) {
  // A folder at the file's place can't be removed as a file.
  fs::create_directories(m.storePath() + "/x");
  // The inner folder `x` matters too: a plain remove can delete an empty folder, but not one with
  // something in it.
  EXPECT_EQ(actionError(m.act("disconnect")),
            "Could not remove your saved sign-in from this computer.");
  EXPECT_TRUE(fs::exists(m.storePath()));
}

TEST_F(WorkspaceTest, ParallelActionsNeverOverlapAtTheService) {
  signIn();
  constexpr int kClients = 6;
  // Twelve answers for six loads, in pairs. The 30 ms delay keeps each request open long enough
  // for an overlapping one to be counted. If two loads mixed their requests, one could also get a
  // list where it expected a workspace.
  for (int i = 0; i < kClients; ++i) {
    m.service.enqueue({.body = workspaceFor("acc"), .delay = 30ms});
    m.service.enqueue({.body = accounts("[]"), .delay = 30ms});
  }
  std::vector<std::future<ClientResponse>> loads;
  for (int i = 0; i < kClients; ++i) {
    loads.push_back(std::async(std::launch::async, [&] {
      // `refresh` makes every load send both requests; otherwise the later ones would use the
      // cached list and the total would fall short of 12.
      return m.act("load", {{"refresh", true}});
    }));
  }
  for (auto& load : loads) EXPECT_EQ(actionData(load.get())["ready"], true);
  EXPECT_EQ(requestCount(), 2u * kClients);
  EXPECT_EQ(m.service.mostInFlight(), 1u);
}

TEST_F(WorkspaceTest, PingAnswersWhileALoadWaitsOnTheService) {
  signIn();
  m.service.enqueue({.body = workspaceFor("acc"), .delay = 3s});
  m.service.enqueue({.body = accounts("[]")});
  auto load = std::async(std::launch::async, [&] { return m.act("load"); });
  // Waits until the service has the load's request, so that the ping is sent while the load is
  // held up and not before it.
  ASSERT_TRUE(waitUntil([&] { return requestCount() == 1; }));
  EXPECT_EQ(m.act("ping").status, 200);
  // A zero wait just looks at the state: the load is still unfinished after the ping was answered,
  // so the ping did not queue behind it.
  EXPECT_EQ(load.wait_for(0s), std::future_status::timeout);  // still waiting on the service
  EXPECT_EQ(actionData(load.get())["ready"], true);
}

}  // namespace
