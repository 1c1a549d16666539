// The action endpoint through real HTTP on loopback: the request checks, the body rules,
// the envelopes and the actions answered by the server itself.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>

#include "controller/service_origin.h"
#include "test_app.h"
#include "test_util.h"

namespace {

// Both bodies are compared whole and carry no line feed at the end, whereas the other JSON answers
// expected below end in "\n".
constexpr std::string_view kForbidden = R"({"error":"Forbidden"})";
constexpr std::string_view kInvalid = R"({"error":"Invalid request"})";

// Every case sends the same valid ping to the same path, so the status can depend on nothing but
// the method and the headers.
TEST(ActionEndpointTest, RequestChecks) {
  TestApp test;
  const std::string api = test.app().basePath + "api";
  const std::string origin = test.app().origin;
  const std::string body = R"({"action":"ping"})";
  struct Case {
    std::string name;
    std::string method;
    // A list rather than a map: the last cases repeat a name, and the order in which the values
    // are given matters to them.
    HttpHeaders headers;
    int status;
  };
  const Case cases[] = {
      {"page's own request",
       "POST",
       {{"Origin", origin}, {"Content-Type", "application/json"}},
       200},
      {"GET", "GET", {{"Origin", origin}, {"Content-Type", "application/json"}}, 403},
      {"lower-case post", "post", {{"Origin", origin}, {"Content-Type", "application/json"}}, 403},
      {"no Origin", "POST", {{"Content-Type", "application/json"}}, 403},
      {"Origin of another port",
       "POST",
       {{"Origin", "http://127.0.0.1:1"}, {"Content-Type", "application/json"}},
       403},
      {"Origin with a trailing slash",
       "POST",
       {{"Origin", origin + "/"}, {"Content-Type", "application/json"}},
       403},
      {"text/plain", "POST", {{"Origin", origin}, {"Content-Type", "text/plain"}}, 403},
      {"no Content-Type", "POST", {{"Origin", origin}}, 403},
      {"malformed Content-Type",
       "POST",
       {{"Origin", origin}, {"Content-Type", "application/json; x"}},
       403},
      {"charset parameter",
       "POST",
       {{"Origin", origin}, {"Content-Type", "application/json; charset=utf-8"}},
       200},
      {"capitals", "POST", {{"Origin", origin}, {"Content-Type", "Application/JSON"}}, 200},
      {"same-origin fetch",
       "POST",
       {{"Origin", origin},
        {"Content-Type", "application/json"},
        {"Sec-Fetch-Site", "same-origin"}},
       200},
      {"empty Sec-Fetch-Site",
       "POST",
       {{"Origin", origin}, {"Content-Type", "application/json"}, {"Sec-Fetch-Site", ""}},
       200},
      {"cross-site fetch",
       "POST",
       {{"Origin", origin}, {"Content-Type", "application/json"}, {"Sec-Fetch-Site", "cross-site"}},
       403},
      {"same-site fetch",
       "POST",
       {{"Origin", origin}, {"Content-Type", "application/json"}, {"Sec-Fetch-Site", "same-site"}},
       403},
      {"Sec-Fetch-Site none",
       "POST",
       {{"Origin", origin}, {"Content-Type", "application/json"}, {"Sec-Fetch-Site", "none"}},
       403},
      {"Sec-Fetch-Site in capitals",
       "POST",
       {{"Origin", origin},
        {"Content-Type", "application/json"},
        {"Sec-Fetch-Site", "Same-Origin"}},
       403},
      {"null Origin (sandboxed frame, file page)",
       "POST",
       {{"Origin", "null"}, {"Content-Type", "application/json"}},
       403},
      {"https Origin",
       "POST",
       {{"Origin", "https" + origin.substr(4)}, {"Content-Type", "application/json"}},
       403},
      {"localhost Origin",
       "POST",
       {{"Origin", "http://localhost" + origin.substr(origin.rfind(':'))},
        {"Content-Type", "application/json"}},
       403},
      {"Origin in capitals",
       "POST",
       {{"Origin", "HTTP://127.0.0.1" + origin.substr(origin.rfind(':'))},
        {"Content-Type", "application/json"}},
       403},
      {"two Origins",
       "POST",
       {{"Origin", origin}, {"Origin", "http://127.0.0.1:1"}, {"Content-Type", "application/json"}},
       403},
      {"two Content-Types",
       "POST",
       {{"Origin", origin}, {"Content-Type", "application/json"}, {"Content-Type", "text/plain"}},
       403},
      {"two Sec-Fetch-Sites",
       "POST",
       {{"Origin", origin},
        {"Content-Type", "application/json"},
        {"Sec-Fetch-Site", "same-origin"},
        {"Sec-Fetch-Site", "cross-site"}},
       403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ClientResponse response = test.send(c.method, api, c.headers, body);
    EXPECT_EQ(response.status, c.status);
    // Expected of refusals and accepted requests alike, so both headers must be set whatever the
    // checks decide.
    EXPECT_EQ(response.header("Content-Type"), std::optional<std::string_view>("application/json"));
    EXPECT_EQ(response.header("X-Frame-Options"), std::optional<std::string_view>("DENY"));
    if (c.status == 403) {
      EXPECT_EQ(response.body, kForbidden);
    }
  }
}

// Both requests lack an Origin. Had they been let through, the ping would have set lastSeen and
// the closing notice would have set closing; both must still hold their initial zero.
TEST(ActionEndpointTest, ForbiddenRequestsChangeNothing) {
  TestApp test;
  test.send("POST", test.app().basePath + "api", {{"Content-Type", "application/json"}},
            R"({"action":"ping"})");
  test.send("POST", test.app().basePath + "api", {{"Content-Type", "application/json"}},
            R"({"action":"closing"})");
  EXPECT_EQ(test.app().liveness.lastSeen.load(), 0);
  EXPECT_EQ(test.app().liveness.closing.load(), 0);
}

// There are three outcomes: a body that can't be decoded gets kInvalid, one that decodes without
// naming a known action gets "Unsupported action.", and a ping is answered. A null counts as an
// absent member, so a bare null and an object of nulls both decode and fail only for want of an
// action.
TEST(ActionEndpointTest, BodyDecoding) {
  TestApp test;
  struct Case {
    std::string name;
    std::string body;
    int status;
    std::string answer;
  };
  // In the long tail case the object ends at byte 17 and two of these follow, 131,072 spaces in
  // all, without changing the answer: reading stops caring once the first value is complete.
  const std::string padding(65536, ' ');
  const Case cases[] = {
      {"empty body", "", 400, std::string(kInvalid)},
      {"not JSON", "action=ping", 400, std::string(kInvalid)},
      {"an array", R"(["ping"])", 400, std::string(kInvalid)},
      {"a string", R"("ping")", 400, std::string(kInvalid)},
      {"refresh as a string", R"({"action":"load","refresh":"yes"})", 400, std::string(kInvalid)},
      {"number in changes", R"({"action":"update","changes":{"a":"x","b":1}})", 400,
       std::string(kInvalid)},
      {"object in changes", R"({"action":"update","changes":{"a":{}}})", 400,
       std::string(kInvalid)},
      {"action as a number", R"({"action":1})", 400, std::string(kInvalid)},
      {"unfinished object", R"({"action":"ping")", 400, std::string(kInvalid)},
      {"value cut at the limit", R"({"action":"ping",)" + padding + "}", 400,
       std::string(kInvalid)},
      {"trailing text ignored", R"({"action":"ping"} and more)", 200, "{\"data\":{\"ok\":true}}\n"},
      {"long tail ignored", R"({"action":"ping"})" + padding + padding, 200,
       "{\"data\":{\"ok\":true}}\n"},
      {"unknown members ignored", R"({"action":"ping","extra":[1,{"a":null}]})", 200,
       "{\"data\":{\"ok\":true}}\n"},
      {"bare null", "null", 400, "{\"error\":\"Unsupported action.\"}\n"},
      {"null members", R"({"action":null,"refresh":null,"changes":null})", 400,
       "{\"error\":\"Unsupported action.\"}\n"},
      {"deep nesting", std::string(30000, '[') + std::string(30000, ']'), 400,
       std::string(kInvalid)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ClientResponse response = test.postAction(c.body);
    EXPECT_EQ(response.status, c.status);
    // Compared byte for byte, so a changed line feed or member order fails here too.
    EXPECT_EQ(response.body, c.answer);
  }
}

// Decoding comes before the liveness record: a body that fails there leaves lastSeen at zero,
// unlike an unknown action in a well-formed body, which the next test expects to count.
TEST(ActionEndpointTest, InvalidRequestIsNoSignOfLife) {
  TestApp test;
  EXPECT_EQ(test.postAction("").status, 400);
  EXPECT_EQ(test.app().liveness.lastSeen.load(), 0);
}

// The steps share one server and build on each other: lastSeen and closing carry over from request
// to request, so their order can't be changed freely.
TEST(ActionEndpointTest, ClosingNoticeAndSignsOfLife) {
  TestApp test;
  ClientResponse response = test.postAction(R"({"action":"closing"})");
  EXPECT_EQ(response.status, 204);
  EXPECT_EQ(response.body, "");
  EXPECT_EQ(response.header("Content-Type"), std::optional<std::string_view>("application/json"));
  // A 204 has no body, and so no length is announced either, though the content type stays.
  EXPECT_FALSE(response.header("Content-Length").has_value());
  EXPECT_NE(test.app().liveness.closing.load(), 0);
  // The notice sets closing alone; if it also counted as a sign of life, a page on its way out
  // would look present.
  EXPECT_EQ(test.app().liveness.lastSeen.load(), 0);

  // Any other action, even one that fails, is a sign of life and cancels the notice.
  response = test.postAction(R"({"action":"Load"})");
  EXPECT_EQ(response.status, 400);
  EXPECT_EQ(response.body, "{\"error\":\"Unsupported action.\"}\n");
  // Kept to show that the second notice below leaves the time as it was.
  const std::int64_t seen = test.app().liveness.lastSeen.load();
  EXPECT_NE(seen, 0);
  EXPECT_EQ(test.app().liveness.closing.load(), 0);

  test.postAction(R"({"action":"closing"})");
  EXPECT_EQ(test.app().liveness.lastSeen.load(), seen);
  response = test.postAction(R"({"action":"ping"})");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "{\"data\":{\"ok\":true}}\n");
  EXPECT_EQ(test.app().liveness.closing.load(), 0);
  // Not strictly greater, since the clock may give the same reading for two requests in quick
  // succession.
  EXPECT_GE(test.app().liveness.lastSeen.load(), seen);
}

// Names are matched exactly: a capital or a trailing space makes an unknown action, and
// "__proto__", special in JavaScript, is refused like any other.
TEST(ActionEndpointTest, UnsupportedActionNames) {
  TestApp test;
  for (const std::string_view name : {"", "Ping", "closing ", "Load", "__proto__"}) {
    SCOPED_TRACE(name);
    const ClientResponse response =
        test.postAction(writeJson(JsonMap{{"action", std::string(name)}}));
    EXPECT_EQ(response.status, 400);
    EXPECT_EQ(response.body, "{\"error\":\"Unsupported action.\"}\n");
  }
}

// Records the URLs it is asked to open, and fails when told to.
struct OpenRecorder {
  // Guards the list while the opener adds to it, as the server may run openers on several threads
  // at once.
  std::mutex mu;
  std::vector<std::string> opened;
  bool fail = false;

  // The function returned holds a pointer to this recorder, so the recorder must outlive the
  // server using it; the test below declares it first for that reason.
  RequestHandler::OpenUrl function() {
    return [this](const std::string& url) -> Status {
      std::lock_guard lock(mu);
      // Recorded before the failure is decided, so an attempt that fails is in the list as well.
      opened.push_back(url);
      if (fail) return makeError("no browser");
      return {};
    };
  }
};

TEST(ActionEndpointTest, OpenExternal) {
  OpenRecorder recorder;
  TestApp test(recorder.function());
  const std::string host = serviceHost();
  const auto post = [&](const std::string& url) {
    return test.postAction(writeJson(JsonMap{{"action", "openExternal"}, {"url", url}}));
  };

  // The opener must get the rewritten address, not the text sent: "HTTPS" becomes "https" and <2>
  // becomes %3C2%3E, while the & between parameters stays.
  ClientResponse response = post("HTTPS://" + host + "/help?x=1&y=<2>");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "{\"data\":{\"opened\":true}}\n");
  ASSERT_EQ(recorder.opened.size(), 1u);
  EXPECT_EQ(recorder.opened[0], "https://" + host + "/help?x=1&y=%3C2%3E");

  response = post("http://" + host + "/help");
  EXPECT_EQ(response.status, 400);
  EXPECT_EQ(response.body, "{\"error\":\"That link cannot be opened.\"}\n");
  // Still the one from before: the plain http link was refused without calling the opener.
  EXPECT_EQ(recorder.opened.size(), 1u);

  recorder.fail = true;
  response = post("https://" + host + "/");
  EXPECT_EQ(response.status, 400);
  // The page gets a fixed sentence; the opener's own "no browser" is not passed on.
  EXPECT_EQ(response.body, "{\"error\":\"Could not open your web browser.\"}\n");
}

// With no opener given, even an address that the test above opens gets the answer of a refused
// link.
TEST(ActionEndpointTest, OpenExternalWithoutAnOpener) {
  TestApp test;
  const ClientResponse response = test.postAction(
      writeJson(JsonMap{{"action", "openExternal"}, {"url", "https://" + serviceHost() + "/"}}));
  EXPECT_EQ(response.body, "{\"error\":\"That link cannot be opened.\"}\n");
}

// The opener blocks until released, which holds both workers for as long as the test needs; a
// queue limit of 0 leaves no room for a third slow action.
TEST(ActionEndpointTest, SlowActionsDelayNeitherQuickAnswersNorTheRest) {
  std::promise<void> release;
  // Shared because both blocked openers wait for the same release, and a plain future can be
  // waited on through one owner only.
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> entered = 0;
  TestApp test(
      [&](const std::string&) -> Status {
        ++entered;
        released.wait();
        return {};
      },
      {.workers = 2, .queueLimit = 0});
  const auto open = [&] {
    return test.postAction(
        writeJson(JsonMap{{"action", "openExternal"}, {"url", "https://" + serviceHost() + "/"}}));
  };

  // Each post waits for its answer, which can't come before the release, so the two need threads
  // of their own.
  auto first = std::async(std::launch::async, open);
  auto second = std::async(std::launch::async, open);
  // Sending alone proves nothing: only once both openers have been entered are the workers known
  // to be taken.
  ASSERT_TRUE(waitUntil([&] { return entered == 2; }));

  // Every worker is taken: the page, the probe and the actions answered in place still come
  // at once, and one more slow action is turned away at once.
  EXPECT_EQ(test.postAction(R"({"action":"ping"})").status, 200);
  EXPECT_EQ(test.postAction(R"({"action":"closing"})").status, 204);
  EXPECT_EQ(test.send("GET", test.app().basePath + "ping").status, 200);
  EXPECT_EQ(test.send("GET", test.app().basePath).status, 200);
  // Sent from the test's own thread, so it must be answered before the release; if it were queued
  // instead, this call would wait for a release that comes only after it.
  const ClientResponse busy = open();
  EXPECT_EQ(busy.status, 503);
  EXPECT_EQ(busy.header("Content-Type"), std::optional<std::string_view>("application/json"));
  EXPECT_EQ(busy.body, "{\"error\":\"Too many actions are waiting. Try again in a moment.\"}\n");
  // The action turned away never reached the opener.
  EXPECT_EQ(entered, 2);

  // Must precede both get() calls, which wait for the blocked actions; those then finish normally,
  // unaffected by the refusal.
  release.set_value();
  EXPECT_EQ(first.get().body, "{\"data\":{\"opened\":true}}\n");
  EXPECT_EQ(second.get().body, "{\"data\":{\"opened\":true}}\n");
}

}  // namespace
