/*
 * Checks how an HTTP status and a response body become the error shown to the user, and which
 * errors count as a confirmed failure. The first test gives parseApiError a status and a raw body
 * and compares the four members of the result; the second builds ApiError values by hand, so
 * confirmedFailure is tested apart from the parser. HasServerMessage links the two: the parser
 * sets it when the body held a usable message, and confirmedFailure requires it.
 */
#include "controller/api_error.h"

#include <gtest/gtest.h>

namespace {

TEST(ParseApiErrorTest, Table) {
  struct Case {
    std::string name;
    std::int64_t status;
    std::string body;
    ApiError expected;
  };
  // Expected for a 401 with no body or only a top-level message; the message of a nested error is
  // shown instead of it.
  const std::string expired = "Your sign-in has expired. Sign in again.";
  // Replaces a top-level 429 message such as "Slow down". An empty message doesn't count as one,
  // so that case expects the generic text.
  const std::string tooMany = "Too many attempts. Wait a minute and try again.";
  const auto generic = [](int status) {
    return "Velkora could not complete that (error " + std::to_string(status) +
           "). Try again shortly.";
  };
  // A member of the wrong type discards the whole body: with "errors":{"email":"bad"} even the
  // valid message "Top" is lost.
  const Case cases[] = {
      {"HTML page", 500, "<html>Oops</html>", {generic(500), 500, "", false}},
      {"empty body", 503, "", {generic(503), 503, "", false}},
      {"401 without body", 401, "", {expired, 401, "", false}},
      {"401 with message",
       401,
       R"({"message":"Unauthenticated.","code":"auth"})",
       {expired, 401, "auth", true}},
      {"401 with nested error",
       401,
       R"({"error":{"code":"x","message":"Token revoked."}})",
       {"Token revoked.", 401, "x", true}},
      {"429 without usable body", 429, R"({"message":""})", {generic(429), 429, "", false}},
      {"429 with message", 429, R"({"message":"Slow down"})", {tooMany, 429, "", true}},
      {"429 with nested error kept",
       429,
       R"({"error":{"message":"Wait 5 s"}})",
       {"Wait 5 s", 429, "", true}},
      {"422 field message wins",
       422,
       R"({"message":"The given data was invalid.","code":"invalid","errors":{"email":["Enter an email."]}})",
       {"Enter an email.", 422, "invalid", true}},
      {"field with empty list skipped",
       422,
       R"({"message":"Top","errors":{"a":[],"b":[""],"c":["Third"]}})",
       {"Third", 422, "", true}},
      {"no usable field: message",
       422,
       R"({"message":"Top","errors":{"a":[]}})",
       {"Top", 422, "", true}},
      {"nested error without message falls through",
       409,
       R"({"message":"Conflict here","code":"c","error":{"code":"n","message":""}})",
       {"Conflict here", 409, "c", true}},
      {"errors of the wrong shape",
       422,
       R"({"message":"Top","errors":{"email":"bad"}})",
       {generic(422), 422, "", false}},
      {"not an object", 400, R"(["a"])", {generic(400), 400, "", false}},
      {"message of the wrong type", 400, R"({"message":5})", {generic(400), 400, "", false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ApiError error = parseApiError(c.status, c.body);
    EXPECT_EQ(error.Message, c.expected.Message);
    EXPECT_EQ(error.Status, c.expected.Status);
    EXPECT_EQ(error.Code, c.expected.Code);
    EXPECT_EQ(error.HasServerMessage, c.expected.HasServerMessage);
  }
}

TEST(ConfirmedFailureTest, OnlyListedStatusesWithAServerMessage) {
  for (const int status : {400, 401, 403, 404, 409, 422, 429}) {
    SCOPED_TRACE(status);
    EXPECT_TRUE(confirmedFailure(ApiError{"m", status, "", true}));
    EXPECT_FALSE(confirmedFailure(ApiError{"m", status, "", false}));
  }
  // A server message is not enough here, and 402, 405 and 410 show that the rule is a list, not
  // the whole 4xx range.
  for (const int status : {0, 200, 402, 405, 410, 500, 502, 503}) {
    SCOPED_TRACE(status);
    EXPECT_FALSE(confirmedFailure(ApiError{"m", status, "", true}));
  }
}

}  // namespace
