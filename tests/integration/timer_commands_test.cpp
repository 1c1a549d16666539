// Timer commands through the real action endpoint against the scripted fake service: what
// is sent, what is kept in connection.dat until the service settles it, and what the page
// is told.
#include <gtest/gtest.h>

#include <filesystem>

#include "controller/timer_outbox.h"
#include "fake_clock.h"
#include "service_app.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Runs start, stop, update, retry and discard against queued answers, then compares the envelope
// returned, the recorded requests and the command left in the store. A start, stop or update that
// gets past the local checks reads the workspace with a GET and then sends the command, so tests
// queue those two answers in that order; a retry needs only the command's answer. Signing in comes
// first, because it writes the store that a waiting command is later kept in. Time moves only
// through m_clock, which the tests of stale starts advance by hand.
constexpr const char* kStartPath = "/api/v1/mobile/time-tracker/timer/start";
constexpr const char* kSwitchPath = "/api/v1/mobile/time-tracker/timer/switch";
constexpr const char* kStopPath = "/api/v1/mobile/time-tracker/timer/stop";
constexpr const char* kChangePath = "/api/v1/mobile/time-tracker/timer";
// Stands for acceptance wherever a test does not care about the answer. It settles a command by
// having both active and a state_version; HowASendIsSettled shows that their values do not matter.
constexpr const char* kConfirmed = R"({"timer":{"active":true,"state_version":9}})";
// Compared byte for byte with the response body, so the closing newline and the order of the
// members count.
constexpr const char* kCompleted = "{\"data\":{\"completed\":true,\"warnings\":[]}}\n";
// 1,700,000,000 s after the epoch: where the fake clock starts.
constexpr const char* kClockStart = "2023-11-14T22:13:20Z";

// The server time equals the fake clock's start, so the two clocks agree and a start made from
// this timer carries kClockStart as its client_occurred_at.
const std::string kIdle =
    std::string(R"({"active":false,"state_version":7,"server_time":")") + kClockStart + R"("})";
// Has no server_time, so a command built on it has no client_occurred_at. Version 8 and session s1
// are what the expected bodies repeat.
const std::string kRunning =
    R"({"active":true,"state_version":8,"session":{"id":"s1","project_id":"p1","project_name":"Web","description":"Write docs","started_at":"2023-11-14T20:00:00Z"}})";

// A workspace answer with `timer` and any `members` added.
std::string workspace(const std::string& timer, const std::string& members = "") {
  // Both arguments are spliced in as raw JSON, and members must begin with its own comma, as in
  // ,"settings":{...}. The lists cover the choices the checks make: p1 has no location policy, p2
  // requires one, p3 turns it off, and a2 is archived.
  return R"({"account":{"id":"acc","name":"A"},"module":{"enabled":true},"timer":)" + timer +
         R"(,"projects":[{"id":"p1","name":"Web"},{"id":"p2","name":"Site","location_policy":"required"},)"
         R"({"id":"p3","name":"Office","location_policy":"off"}],)"
         R"("activities":[{"id":"a1","name":"Dev"},{"id":"a2","name":"Old","is_archived":true}])" +
         members + "}";
}

// Looks at the shape alone: 36 characters, two of the hyphens, and the version digit. Groups of 8,
// 4 and 4 characters put the third group's first digit at index 8 + 1 + 4 + 1 = 14, where a random
// UUID has a 4.
bool isUuid(const Json& value) {
  if (!value.is_string()) return false;
  const std::string text = value.get<std::string>();
  return text.size() == 36 && text[14] == '4' && text[8] == '-' && text[23] == '-';
}

class TimerCommandsTest : public testing::Test {
 protected:
  // Stores a sign-in with no pending command, for the same account id that workspace() answers
  // with.
  void signIn() { m.store({.Token = "tok", .AccountID = "acc", .Pending = std::nullopt}); }

  // The body of the last request the service got, as JSON.
  Json lastBody() const {
    // Keeps one copy of the list, so the test for empty and the read of the last element look at
    // the same requests. No request and a body that is not JSON both give null.
    const auto requests = m.service.requests();
    if (requests.empty()) return nullptr;
    return readJson(requests.back().body).value_or(nullptr);
  }
  // Needs at least one recorded request, since back() on an empty list is undefined.
  RecordedRequest lastRequest() const { return m.service.requests().back(); }
  std::size_t requestCount() const { return m.service.requests().size(); }

  // The stored command's body as JSON text; "" when nothing waits.
  std::string storedBody() {
    // A store that cannot be read as JSON counts as nothing waiting, which is also the state after
    // a sign-in has ended and the file is gone. The body is written out again with writeJson, so
    // tests can compare it as text with the body that was sent.
    const auto stored = readJson(m.storedText());
    if (!stored.has_value() || (*stored)["pending"].is_null()) return "";
    return writeJson((*stored)["pending"]["body"]);
  }

  // Starts p1 from an idle timer and has the service fail it with 503: the command waits. The
  // workspace read takes `readTakes` on this computer's clock.
  void startWaiting(const std::string& timer = kIdle, std::chrono::seconds readTakes = 0s) {
    // The hook moves the clock while the read is under way, so the controller sees the request
    // begin and end at different times. With the default of 0 s the clock stands still.
    m.service.enqueue({.body = workspace(timer),
                       .beforeAnswer = [this, readTakes] { m_clock.advance(readTakes); }});
    m.service.enqueue({.status = 503});
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(actionError(m.act("start", {{"accountId", "acc"}, {"projectId", "p1"}})),
              "Velkora could not complete that (error 503). Try again shortly.");
    ASSERT_NE(storedBody(), "");
  }

  // A retry the service refuses with 503: the command is sent and stays waiting.
  void retryRefused() {
    // Queues one answer only: a retry sends the stored command without reading the workspace
    // first.
    m.service.enqueue({.status = 503});
    m.act("retry");
  }

  // Must be declared before m, which is built from it: members are constructed in the order they
  // are declared and destroyed in reverse.
  FakeClock m_clock;
  ServiceApp m{m_clock};
};

// The ids and the description arrive padded, the latter with a no-break space and an ideographic
// space, so trimming has to go beyond ASCII blanks. The workspace's own time zone wins over the
// one the browser sent.
TEST_F(TimerCommandsTest, StartFromAnIdleTimer) {
  signIn();
  m.service.enqueue({.body = workspace(kIdle, R"(,"settings":{"timezone":"Europe/London"})")});
  m.service.enqueue({.body = kConfirmed});
  EXPECT_EQ(m.act("start", {{"accountId", "acc"},
                            {"projectId", "p1"},
                            {"activityId", " a1 "},
                            {"description", "\u00A0 Write <docs>\u3000"},
                            {"timezone", "America/New_York"}})
                .body,
            kCompleted);
  const auto sent = lastRequest();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, kStartPath);
  EXPECT_EQ(sent.header("Authorization"), std::optional<std::string_view>("Bearer tok"));
  Json body = lastBody();
  // The id differs from run to run, so its shape is checked and it is then removed, which lets the
  // rest be compared as exact text.
  EXPECT_TRUE(isUuid(body["command_id"])) << body;
  body.erase("command_id");
  EXPECT_EQ(
      writeJson(body),
      std::string(R"({"account_id":"acc","activity_id":"a1","client_occurred_at":")") +
          kClockStart +
          R"(","description":"Write \u003cdocs\u003e","expected_version":7,"project_id":"p1","timezone":"Europe/London"})");
  EXPECT_EQ(storedBody(), "");  // confirmed: the outbox is empty again
}

// The page asks for a start, but the running session turns it into a switch that names s1 and
// version 8. Blank fields are left out here, whereas an update sends them as null to clear a
// value.
TEST_F(TimerCommandsTest, StartWhileOneRunsSwitches) {
  signIn();
  m.service.enqueue({.body = workspace(kRunning)});
  m.service.enqueue({.body = kConfirmed});
  EXPECT_EQ(m.act("start", {{"accountId", "acc"},
                            {"projectId", "p3"},
                            {"activityId", "  "},
                            {"description", "   "},
                            {"timezone", "America/New_York"}})
                .body,
            kCompleted);
  EXPECT_EQ(lastRequest().target, kSwitchPath);
  Json body = lastBody();
  body.erase("command_id");
  // No server time, description or activity: none sent. No settings: the browser's zone.
  EXPECT_EQ(
      writeJson(body),
      R"({"account_id":"acc","expected_version":8,"project_id":"p3","session_id":"s1","timezone":"America/New_York"})");
}

TEST_F(TimerCommandsTest, StartLabelAndZonesTheServiceWouldNotTake) {
  signIn();
  // Neither the workspace's zone nor the browser's is usable, so the command goes out with no
  // timezone rather than being refused.
  m.service.enqueue({.body = workspace(kIdle, R"(,"settings":{"timezone":"Bad Zone"})")});
  m.service.enqueue({.status = 503});
  m.act("start", {{"accountId", "acc"}, {"projectId", "p1"}, {"timezone", "Also bad"}});
  EXPECT_FALSE(lastBody().contains("timezone"));
  m.service.enqueue({.body = workspace(kIdle)});
  // The start had no description, so the label falls back to the name of project p1.
  const Json state = actionData(m.act("load"));
  EXPECT_EQ(state["pending"], Json::parse(R"({"action":"start","label":"Web"})"));
}

TEST_F(TimerCommandsTest, ChecksBeforeAnythingIsSent) {
  struct Case {
    std::string name;
    JsonMap action;
    std::string workspace;  // "" when the workspace is never fetched
    std::string error;
  };
  const JsonMap start{{"accountId", "acc"}, {"projectId", "p1"}};
  const auto with = [](JsonMap action, const std::string& name, const std::string& value) {
    action[name] = value;
    return action;
  };
  const Case cases[] = {
      {"another workspace", with(start, "accountId", "other"), "",
       "The workspace changed. Check the timer and try again."},
      {"module off", start,
       R"({"account":{"id":"acc"},"module":{"enabled":false},"timer":)" + kIdle + "}",
       "Time Tracker is not turned on for this workspace."},
      {"no timer record", start, R"({"account":{"id":"acc"},"module":{"enabled":true}})",
       "Time Tracker is not turned on for this workspace."},
      {"unknown project", with(start, "projectId", "nope"), workspace(kIdle),
       "Choose a project first."},
      {"no project", with(start, "projectId", ""), workspace(kIdle), "Choose a project first."},
      {"project id with spaces", with(start, "projectId", " p1"), workspace(kIdle),
       "Choose a project first."},
      {"location project", with(start, "projectId", "p2"), workspace(kIdle),
       "This project checks where you are. Start it in the Velkora Time Tracker phone app."},
      {"archived activity", with(start, "activityId", "a2"), workspace(kIdle),
       "That activity is no longer available. Choose another."},
      {"unknown activity", with(start, "activityId", "zz"), workspace(kIdle),
       "That activity is no longer available. Choose another."},
  };
  // Nothing is queued for this call: without a sign-in the action ends before a request is made.
  EXPECT_EQ(actionError(m.act("start", start)), "Sign in to Velkora first.");
  signIn();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = requestCount();
    if (!c.workspace.empty()) m.service.enqueue({.body = c.workspace});
    EXPECT_EQ(actionError(m.act("start", c.action)), c.error);
    // A case with a workspace costs exactly one request, the read. The one for another account
    // costs none, as it is refused against the stored account id.
    EXPECT_EQ(requestCount(), before + (c.workspace.empty() ? 0 : 1));
    EXPECT_EQ(storedBody(), "");
  }
  // Has to come before startWaiting, which sends a POST of its own.
  for (const auto& request : m.service.requests()) EXPECT_EQ(request.method, "GET");

  // A waiting command refuses every new one, before the workspace is fetched.
  startWaiting();
  const std::size_t before = requestCount();
  // The same map is used for all three actions, though it has no session id for the stop and no
  // changes for the update. The waiting command is reported all the same, so that check comes
  // before the ones on those fields.
  for (const char* action : {"start", "stop", "update"}) {
    EXPECT_EQ(actionError(m.act(action, start)),
              "Your last timer action has not reached Velkora yet. Try it again or discard it "
              "first.");
  }
  EXPECT_EQ(requestCount(), before);
}

TEST_F(TimerCommandsTest, ACommandThatCannotBeSavedIsNeverSent) {
  signIn();
  // Comes after signIn, which needs a working save. A directory that is not empty then takes the
  // name of the temporary file, so nothing can be written there.
  fs::create_directories(m.storePath() + ".tmp/x");  // every save fails
  m.service.enqueue({.body = workspace(kIdle)});
  EXPECT_NE(actionError(m.act("start", {{"accountId", "acc"}, {"projectId", "p1"}})), "");
  EXPECT_EQ(requestCount(), 1u);  // the workspace fetch alone
  EXPECT_EQ(lastRequest().method, "GET");
}

TEST_F(TimerCommandsTest, TheServiceEndingTheSignInOnTheFetch) {
  signIn();
  m.service.enqueue({.status = 401});
  EXPECT_EQ(actionError(m.act("stop", {{"accountId", "acc"}, {"sessionId", "s1"}})),
            "Your sign-in has expired. Sign in again.");
  // The refused sign-in removes the whole store. Nothing was waiting in it, so the notice says
  // nothing of a lost action, unlike the one after a 401 during a send.
  EXPECT_FALSE(fs::exists(m.storePath()));
  EXPECT_EQ(actionData(m.act("load"))["notice"],
            "You have been signed out of Velkora. Sign in again.");
}

TEST_F(TimerCommandsTest, Stop) {
  signIn();
  // Two situations give the same refusal: no timer is running, or the running one is s1 while the
  // page still shows s0.
  m.service.enqueue({.body = workspace(kIdle)});
  EXPECT_EQ(actionError(m.act("stop", {{"accountId", "acc"}, {"sessionId", "s1"}})),
            "This timer was already stopped or changed on another device.");
  m.service.enqueue({.body = workspace(kRunning)});
  EXPECT_EQ(actionError(m.act("stop", {{"accountId", "acc"}, {"sessionId", "s0"}})),
            "This timer was already stopped or changed on another device.");

  // This server time is 13 minutes 20 seconds behind the fake clock, so the body below shows that
  // the service's time is sent and not this computer's. The session has no description or project
  // name, which makes the pending label fall back to Running timer.
  const std::string running =
      R"({"active":true,"state_version":8,"server_time":"2023-11-14T22:00:00Z","session":{"id":"s1","started_at":"x"}})";
  m.service.enqueue({.body = workspace(running)});
  // A 500 leaves the stop waiting, so the load below has something to report.
  m.service.enqueue({.status = 500});
  m.act("stop", {{"accountId", "acc"}, {"sessionId", "s1"}});
  EXPECT_EQ(lastRequest().target, kStopPath);
  Json body = lastBody();
  body.erase("command_id");
  EXPECT_EQ(
      writeJson(body),
      R"({"account_id":"acc","client_occurred_at":"2023-11-14T22:00:00Z","expected_version":8,"session_id":"s1"})");
  m.service.enqueue({.body = workspace(running)});
  EXPECT_EQ(actionData(m.act("load"))["pending"],
            Json::parse(R"({"action":"stop","label":"Running timer"})"));
}

TEST_F(TimerCommandsTest, UpdateChanges) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> changes;
    std::optional<JsonMap> sent;  // the members besides those every change has; none: refused
    std::string error;
  };
  const std::string thousand(1000, 'x');
  std::string thousandWide;
  // Two bytes in UTF-8, so the text is 2,000 bytes long and still accepted: the limit counts
  // characters, not bytes.
  for (int i = 0; i < 1000; ++i) thousandWide += "\u00e9";
  // A blank description or activity clears the value and goes out as null, but a project cannot be
  // cleared. One to three changes are allowed, and the count is checked before the names: four
  // unknown names give Nothing to change, while one gives That change is not supported.
  const Case cases[] = {
      {"clear the description", {{"description", " "}}, JsonMap{{"description", nullptr}}, ""},
      {"clear the activity", {{"activity_id", ""}}, JsonMap{{"activity_id", nullptr}}, ""},
      {"all three",
       {{"project_id", " p3 "}, {"activity_id", "a1"}, {"description", " New "}},
       JsonMap{{"activity_id", "a1"}, {"description", "New"}, {"project_id", "p3"}},
       ""},
      {"1,000 characters of two bytes",
       {{"description", thousandWide}},
       JsonMap{{"description", thousandWide}},
       ""},
      {"1,001 characters",
       {{"description", thousand + "y"}},
       std::nullopt,
       "Keep the description under 1,000 characters."},
      {"none", {}, std::nullopt, "Nothing to change."},
      {"four",
       {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}},
       std::nullopt,
       "Nothing to change."},
      {"unknown name", {{"colour", "x"}}, std::nullopt, "That change is not supported."},
      {"empty project", {{"project_id", ""}}, std::nullopt, "Choose a project first."},
      {"location project",
       {{"project_id", "p2"}},
       std::nullopt,
       "This project checks where you are. Start it in the Velkora Time Tracker phone app."},
      {"archived activity",
       {{"activity_id", "a2"}},
       std::nullopt,
       "That activity is no longer available. Choose another."},
  };
  signIn();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m.service.enqueue({.body = workspace(kRunning)});
    // Queued only when a command will go out. An answer left over from a refused case would be
    // taken by the next case's workspace read.
    if (c.sent.has_value()) m.service.enqueue({.body = kConfirmed});
    Json changes = Json::object();
    for (const auto& [name, value] : c.changes) changes[name] = value;
    const auto response =
        m.act("update", {{"accountId", "acc"}, {"sessionId", "s1"}, {"changes", changes}});
    if (!c.sent.has_value()) {
      EXPECT_EQ(actionError(response), c.error);
      EXPECT_EQ(lastRequest().method, "GET");
      continue;
    }
    EXPECT_EQ(response.body, kCompleted);
    EXPECT_EQ(lastRequest().method, "PATCH");
    EXPECT_EQ(lastRequest().target, kChangePath);
    Json body = lastBody();
    EXPECT_TRUE(isUuid(body["command_id"]));
    body.erase("command_id");
    // No client_occurred_at and no timezone in a change.
    JsonMap expected{{"account_id", "acc"}, {"expected_version", 8}, {"session_id", "s1"}};
    // insert keeps members that are already there, so a case can only add to the three common
    // ones. Nulls are written out too, so leaving a cleared field out of the body would fail the
    // comparison.
    expected.insert(c.sent->begin(), c.sent->end());
    EXPECT_EQ(writeJson(body), writeJson(Json(expected)));
  }
}

TEST_F(TimerCommandsTest, HowASendIsSettled) {
  struct Case {
    std::string name;
    FakeAnswer answer;
    std::string result;  // the envelope the page gets
    bool kept;           // the command still waits
  };
  // A command stops waiting in two ways: a success whose timer has both active and a state_version
  // that is not null, or a refusal such as 409 or 422 that brings a message. The rest leave it
  // unknown whether the service recorded the command, so it is kept. The two 409 cases differ only
  // in the message.
  const Case cases[] = {
      {"confirmed, whatever the values",
       {.body = R"({"timer":{"active":false,"state_version":7}})"},
       kCompleted,
       false},
      {"refused for good",
       {.status = 409, .body = R"({"message":"The timer changed & moved on."})"},
       "{\"error\":\"The timer changed \\u0026 moved on.\"}\n",
       false},
      {"too old to record",
       {.status = 422, .body = R"({"message":"Too old.","code":"occurred_at_too_old"})"},
       "{\"error\":\"That timer start is more than a day old, so Velkora did not record it. Start "
       "the timer again if you still need it.\"}\n",
       false},
      {"server error",
       {.status = 503},
       "{\"error\":\"Velkora could not complete that (error 503). Try again shortly.\"}\n",
       true},
      {"refused without a message",
       {.status = 409},
       "{\"error\":\"Velkora could not complete that (error 409). Try again shortly.\"}\n",
       true},
      {"no answer",
       {.drop = true},
       "{\"error\":\"Could not reach Velkora. Check your internet connection.\"}\n",
       true},
      {"no timer",
       {.body = "{}"},
       "{\"error\":\"Velkora's answer was incomplete. Try the timer action again.\"}\n",
       true},
      {"half a timer",
       {.body = R"({"timer":{"active":true}})"},
       "{\"error\":\"Velkora's answer was incomplete. Try the timer action again.\"}\n",
       true},
      {"a null version",
       {.body = R"({"timer":{"active":true,"state_version":null}})"},
       "{\"error\":\"Velkora's answer was incomplete. Try the timer action again.\"}\n",
       true},
      {"no body",
       {.status = 204},
       "{\"error\":\"Velkora's answer was incomplete. Try the timer action again.\"}\n",
       true},
  };
  signIn();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m.service.enqueue({.body = workspace(kIdle)});
    m.service.enqueue(c.answer);
    EXPECT_EQ(m.act("start", {{"accountId", "acc"}, {"projectId", "p1"}}).body, c.result);
    // What waits is exactly what was sent.
    EXPECT_EQ(storedBody(), c.kept ? lastRequest().body : "");
    // Clears a kept command, which would otherwise make the next case's start be refused. Where
    // the command was settled this changes nothing.
    m.act("discard");
  }
}

// The answer is the one from the too old to record case, but the advice to start the timer again
// fits only a start, so a stop passes on the service's message.
TEST_F(TimerCommandsTest, ARefusalOfAStopKeepsTheServicesWords) {
  signIn();
  m.service.enqueue({.body = workspace(kRunning)});
  m.service.enqueue(
      {.status = 422, .body = R"({"message":"Too old.","code":"occurred_at_too_old"})"});
  EXPECT_EQ(actionError(m.act("stop", {{"accountId", "acc"}, {"sessionId", "s1"}})), "Too old.");
  EXPECT_EQ(storedBody(), "");
}

TEST_F(TimerCommandsTest, WarningsInOrderUnknownOnesDropped) {
  signIn();
  m.service.enqueue({.body = workspace(kIdle)});
  // The unknown code sits between two known ones: dropping it must neither disturb their order nor
  // turn the confirmed start into an error.
  m.service.enqueue(
      {.body =
           R"({"timer":{"active":true,"state_version":9},"warnings":["long_session","new_code","overlaps_entry"]})"});
  EXPECT_EQ(actionData(m.act("start", {{"accountId", "acc"}, {"projectId", "p1"}}))["warnings"],
            Json::parse(R"(["That timer ran for over 16 hours. Check the entry on Velkora.",
              "This timer overlaps time you already logged. Check today's entries on Velkora."])"));
}

TEST_F(TimerCommandsTest, ASignInEndedDuringTheSendTakesTheCommandWithIt) {
  signIn();
  m.service.enqueue({.body = workspace(kIdle)});
  m.service.enqueue({.status = 401});
  EXPECT_EQ(actionError(m.act("start", {{"accountId", "acc"}, {"projectId", "p1"}})),
            "Your sign-in has expired. Sign in again.");
  // The command is stored before it is sent and goes with the file when the sign-in ends. The
  // notice has to mention it, because no retry is possible any more.
  EXPECT_FALSE(fs::exists(m.storePath()));
  EXPECT_EQ(actionData(m.act("load"))["notice"],
            "You have been signed out of Velkora, so your last timer action was not sent. Sign "
            "in and check the timer.");
}

TEST_F(TimerCommandsTest, AWaitingCommandSurvivesARestartAndIsSentAgainAsItWas) {
  signIn();
  // A version beyond what a double holds exactly must keep its digits through the file.
  startWaiting(R"({"active":false,"state_version":9007199254740993})");
  const std::string first = lastRequest().body;
  // The number is 2^53 + 1, which a double would round to 9007199254740992. The search is in the
  // raw text because parsing could hide such a loss.
  EXPECT_NE(first.find("\"expected_version\":9007199254740993"), std::string::npos) << first;
  m.service.enqueue({.body = workspace(kIdle)});
  EXPECT_EQ(actionData(m.act("load"))["pending"],
            Json::parse(R"({"action":"start","label":"Web"})"));

  // Another controller on the same file, as after the program started again.
  Controller restarted(m.storePath(), m.service.origin(),
                       newHttpClient({.timeout = 10s, .extraCaFile = m.service.caFile()}), m_clock);
  // The second controller shares only the file with the first, so whatever it sends was read back
  // from there. The body must match to the byte, command_id included, both after the failed retry
  // and on the one that succeeds.
  m.service.enqueue({.status = 503});
  EXPECT_FALSE(restarted.Retry().has_value());
  EXPECT_EQ(lastRequest().body, first);
  m.service.enqueue({.body = kConfirmed});
  const auto retried = restarted.Retry();
  ASSERT_OK(retried);
  EXPECT_EQ(writeJson(Json(*retried)), R"({"completed":true,"warnings":[]})");
  EXPECT_EQ(lastRequest().target, kStartPath);
  EXPECT_EQ(lastRequest().body, first);
  EXPECT_EQ(storedBody(), "");
}

TEST_F(TimerCommandsTest, ARetryAfterMoreThanFiveMinutesRenewsAStart) {
  signIn();
  startWaiting();
  const Json first = lastBody();
  ASSERT_EQ(first["client_occurred_at"], kClockStart);

  // Exactly 300 s is still fresh, so the same body is sent again. The one second added below makes
  // 301 and tips it over.
  m_clock.advance(300s);
  retryRefused();
  EXPECT_EQ(lastBody(), first);

  m_clock.advance(1s);
  retryRefused();
  Json renewed = lastBody();
  EXPECT_FALSE(renewed.contains("client_occurred_at"));
  EXPECT_TRUE(isUuid(renewed["command_id"]));
  EXPECT_NE(renewed["command_id"], first["command_id"]);
  EXPECT_EQ(storedBody(), lastRequest().body);  // the renewed form was stored first
  renewed.erase("command_id");
  // Apart from a new id and the dropped moment, the renewed command must equal the first, with the
  // same project and expected version.
  Json expected = first;
  expected.erase("command_id");
  expected.erase("client_occurred_at");
  EXPECT_EQ(renewed, expected);
}

TEST_F(TimerCommandsTest, ARetryIsJudgedByTheServicesClockNotThisComputers) {
  struct Case {
    std::string name;
    std::string serverTime;  // the service's clock when this computer's reads kClockStart
    std::chrono::seconds later;
    bool renewed;
  };
  // Both cases come out the other way by this computer's clock. In the first it reads 602 s after
  // the stamp though only 2 s have passed; in the second it still reads several minutes before the
  // stamp though 301 s have passed.
  const Case cases[] = {
      // Renewing here would resend a command the service may have recorded under a new id.
      {"this computer 10 min ahead, 2 s later", "2023-11-14T22:03:20Z", 2s, false},
      {"this computer 10 min behind, 301 s later", "2023-11-14T22:23:20Z", 301s, true},
  };
  signIn();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startWaiting(R"({"active":false,"state_version":7,"server_time":")" + c.serverTime + R"("})");
    const Json first = lastBody();
    m_clock.advance(c.later);
    retryRefused();
    EXPECT_EQ(lastBody() != first, c.renewed);
    EXPECT_EQ(lastBody().contains("client_occurred_at"), !c.renewed);
    // Without this the next startWaiting would be refused, since a command is still waiting in
    // both cases.
    m.act("discard");
  }
}

TEST_F(TimerCommandsTest, TheServicesClockIsTakenAtTheMiddleOfTheRead) {
  // A read of 20 s on this computer's clock, which the service stamped 10 s in by a clock
  // like ours: the start it asked for is then as old as this computer's clock says.
  signIn();
  // The read runs from 22:13:20 to 22:13:40, so its middle is 22:13:30, the time stamped, and the
  // clocks count as equal. Taking the start of the read would make the command 310 s old at the
  // first retry and renew it too soon; taking the end would make it 291 s old at the second and
  // not renew it.
  startWaiting(R"({"active":false,"state_version":7,"server_time":"2023-11-14T22:13:30Z"})", 20s);
  const Json first = lastBody();
  ASSERT_EQ(first["client_occurred_at"], "2023-11-14T22:13:30Z");
  m_clock.advance(290s);  // 300 s after the stamp: not yet stale
  retryRefused();
  EXPECT_EQ(lastBody(), first);
  m_clock.advance(1s);
  retryRefused();
  EXPECT_NE(lastBody()["command_id"], first["command_id"]);
}

// Calls refreshStaleStart directly with a chosen now, which reaches actions and moments that are
// awkward to produce through the endpoint.
TEST(RefreshStaleStartTest, OnlyStartsAndSwitchesWithAReadableMoment) {
  const TimePoint asked = *parseRfc3339("2026-12-15T10:00:00Z");
  struct Case {
    std::string name;
    std::string action;
    Json occurredAt;
    std::chrono::seconds later;
    bool renewed;
  };
  // From 1680 to 2026 is 346 years, more than the 292 or so that fit in signed 64-bit nanoseconds,
  // so a plain subtraction in that unit could overflow and make an ancient start look fresh. A
  // moment in the future has a negative age and is left alone.
  const Case cases[] = {
      {"start at 301 s", "start", "2026-12-15T10:00:00Z", 301s, true},
      {"switch at 301 s", "switch", "2026-12-15T10:00:00Z", 301s, true},
      {"start at 300 s", "start", "2026-12-15T10:00:00Z", 300s, false},
      {"asked for centuries ago", "start", "1680-01-01T00:00:00Z", 0s, true},
      {"asked for in the future", "start", "2260-01-01T00:00:00Z", 0s, false},
      {"stop at a day", "stop", "2026-12-15T10:00:00Z", 86400s, false},
      {"change at a day", "change", "2026-12-15T10:00:00Z", 86400s, false},
      {"not a time", "start", "yesterday", 86400s, false},
      {"not text", "start", 1, 86400s, false},
      {"missing", "start", nullptr, 86400s, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<PendingCommand> command =
        PendingCommand{.Action = c.action, .Body = {{"command_id", "old"}, {"project_id", "p"}}};
    // A null in the table means the member is left out altogether, not sent as null.
    if (!c.occurredAt.is_null()) command->Body["client_occurred_at"] = c.occurredAt;
    // Copied first because the call edits the command in place; a command that is not renewed must
    // come out unchanged, id included.
    const JsonMap before = command->Body;
    EXPECT_EQ(refreshStaleStart(command, asked + c.later), c.renewed);
    if (c.renewed) {
      EXPECT_FALSE(command->Body.contains("client_occurred_at"));
      EXPECT_NE(command->Body["command_id"], "old");
      EXPECT_EQ(command->Body["project_id"], "p");
    } else {
      EXPECT_EQ(command->Body, before);
    }
  }
  // With no command there is nothing to renew, and the call answers false.
  std::optional<PendingCommand> none;
  EXPECT_FALSE(refreshStaleStart(none, asked));
}

TEST_F(TimerCommandsTest, RetryAndDiscard) {
  EXPECT_EQ(actionError(m.act("retry")), "Sign in to Velkora first.");
  // Discard answers false when there is nothing to drop, even without a sign-in, whereas retry
  // reports an error in both states.
  EXPECT_EQ(m.act("discard").body, "{\"data\":{\"discarded\":false}}\n");
  signIn();
  EXPECT_EQ(actionError(m.act("retry")), "There is no timer action waiting to be sent.");
  EXPECT_EQ(m.act("discard").body, "{\"data\":{\"discarded\":false}}\n");
  startWaiting();
  // Counted after startWaiting, so that its own read and send are not taken for requests made by
  // the discard.
  const std::size_t before = requestCount();
  EXPECT_EQ(m.act("discard").body, "{\"data\":{\"discarded\":true}}\n");
  EXPECT_EQ(storedBody(), "");
  EXPECT_EQ(requestCount(), before);  // the service is not told
}

}  // namespace
