/*
 * Checks how JSON text becomes typed records and how a record becomes JSON again. decodeRecordText
 * fills the record type it is given, skips unknown members, and fails as a whole with a
 * RecordFault when the text is not JSON or a known member has the wrong type. recordJson writes
 * the members in their declared order, whatever order they came in. needsLocation and isConfirmed
 * then draw a yes or no from a record.
 */
#include "controller/records.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace {

TEST(RecordsTest, FullWorkspaceRoundTripsInDeclaredOrderWithOmissions) {
  // Differs from the expected output on purpose: "recent" comes first, the account has an unknown
  // member, the description is empty and is_archived is false.
  const std::string text =
      R"({"recent":[{"project_id":"p1"}],"account":{"id":"a1","name":"Acme","unknown":1},)"
      R"("module":{"enabled":true,"can_enable":false},"settings":{"timezone":"Europe/London",)"
      R"("daily_target_seconds":28800},"timer":{"active":true,"state_version":7,)"
      R"("server_time":"2026-12-15T10:00:00Z","session":{"id":"s1","project_name":"Web",)"
      R"("description":"","started_at":"2026-12-15T09:00:00Z"}},"projects":[{"id":"p1",)"
      R"("name":"Web","location_policy":"off"}],"activities":[{"id":"x","name":"Dev",)"
      R"("is_archived":false}],"today":{"date":"2026-12-15","total_seconds":3600,"entries":[]},)"
      R"("user":{"name":"Ann","email":"ann@example.com"}})";
  const auto workspace = decodeRecordText<WorkspacePayload>(text);
  ASSERT_OK(workspace);
  EXPECT_EQ(workspace->account.name, "Acme");
  EXPECT_TRUE(workspace->module.enabled);
  ASSERT_TRUE(workspace->timer.has_value());
  EXPECT_EQ(workspace->timer->state_version, 7);
  EXPECT_EQ(workspace->timer->session->project_name, "Web");
  // "recent" has moved to the end and the unknown member is gone. Leaving out empty values is
  // decided per member: the empty description and the false is_archived are dropped, while the
  // false can_enable and the empty entries list are written.
  EXPECT_EQ(
      recordJson(*workspace),
      R"({"account":{"id":"a1","name":"Acme"},"module":{"enabled":true,"can_enable":false},)"
      R"("settings":{"timezone":"Europe/London","daily_target_seconds":28800},"timer":{)"
      R"("active":true,"state_version":7,"server_time":"2026-12-15T10:00:00Z","session":{)"
      R"("id":"s1","project_name":"Web","started_at":"2026-12-15T09:00:00Z"}},"projects":[{)"
      R"("id":"p1","name":"Web","location_policy":"off"}],"activities":[{"id":"x","name":"Dev"}],)"
      R"("today":{"date":"2026-12-15","total_seconds":3600,"entries":[]},"user":{"name":"Ann",)"
      R"("email":"ann@example.com"},"recent":[{"project_id":"p1"}]})");
}

TEST(RecordsTest, MissingAndNullMembersAreEmpty) {
  // Null and absent count alike. The module is a plain member, so null leaves it with both flags
  // false; the timer is optional and has no value.
  const auto workspace =
      decodeRecordText<WorkspacePayload>(R"({"account":{"id":"a"},"module":null,"timer":null})");
  ASSERT_OK(workspace);
  EXPECT_FALSE(workspace->module.enabled);
  EXPECT_FALSE(workspace->module.can_enable);
  EXPECT_FALSE(workspace->settings.has_value());
  EXPECT_FALSE(workspace->timer.has_value());
  EXPECT_FALSE(workspace->today.has_value());
  EXPECT_FALSE(workspace->user.has_value());
  EXPECT_TRUE(workspace->projects.empty());
}

TEST(RecordsTest, AWrongTypeAnywhereFailsTheWholeAnswer) {
  struct Case {
    std::string_view text;
    RecordFault fault;
  };
  // Integers must be written as such and fit 64 signed bits: 1e3 is refused although it equals
  // 1000, and 9223372036854775808 is one too many. A number out of a double's range, such as
  // 1e999, makes the text invalid even in an unknown member. The last two have exponents at the
  // edge of 64 bits: 100e9223372036854775806 equals 1e9223372036854775808, so adding digits to the
  // exponent could overflow.
  const Case cases[] = {
      {R"({"timer":{"state_version":"7"}})", RecordFault::kWrongType},
      {R"({"timer":{"state_version":7.5}})", RecordFault::kWrongType},
      {R"({"timer":{"state_version":1e3}})", RecordFault::kWrongType},
      {R"({"timer":{"state_version":9223372036854775808}})", RecordFault::kWrongType},
      {R"({"projects":{"id":"p"}})", RecordFault::kWrongType},
      {R"({"projects":[{"id":5}]})", RecordFault::kWrongType},
      {R"({"module":{"enabled":"yes"}})", RecordFault::kWrongType},
      {R"({"module":{"enabled":{"a":[1]}}})", RecordFault::kWrongType},
      {R"({"today":{"entries":[{"duration_seconds":true}]}})", RecordFault::kWrongType},
      {R"({"account":[]})", RecordFault::kWrongType},
      {R"([])", RecordFault::kWrongType},
      // The last of a repeated member is the one that counts.
      {R"({"user":{"name":"a","name":5}})", RecordFault::kWrongType},
      // What follows a wrong type is still read as JSON: malformed text wins.
      {R"({"projects":5,"user":{"name":})", RecordFault::kNotJson},
      {R"({"projects":{"a":[}})", RecordFault::kNotJson},
      {R"({"account":{"id":"a"}} trailing)", RecordFault::kNotJson},
      {R"({"padding":1e999})", RecordFault::kNotJson},
      {R"({"padding":11e9223372036854775807})", RecordFault::kNotJson},
      {R"({"padding":[100e9223372036854775806]})", RecordFault::kNotJson},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto decoded = decodeRecordText<WorkspacePayload>(c.text);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().fault, c.fault);
  }
  // Both rules at once: "Ann" overrides the 5 inside the first user, and the later null then
  // overrides that user, leaving none.
  const auto repeated =
      decodeRecordText<WorkspacePayload>(R"({"user":{"name":5,"name":"Ann"},"user":null})");
  ASSERT_OK(repeated);
  EXPECT_FALSE(repeated->user.has_value());
  // A wrong type is forgiven when a later member of the same name is right, even with another
  // member between them.
  const auto lastWins = decodeRecordText<UserItem>(R"({"name":5,"email":"e","name":"Ann"})");
  ASSERT_OK(lastWins);
  EXPECT_EQ(lastWins->name, "Ann");
  // The lowest signed 64-bit value still fits, the counterpart of the number refused above.
  EXPECT_TRUE(
      decodeRecordText<WorkspacePayload>(R"({"timer":{"state_version":-9223372036854775808}})")
          .has_value());
}

TEST(RecordsTest, NeedsLocation) {
  // The comparison is exact: only "" and "off" need no location. Another case or a trailing space
  // makes it a different policy, and such a policy needs one.
  const std::pair<std::string, bool> cases[] = {{"", false},   {"off", false},     {"OFF", true},
                                                {"Off", true}, {"required", true}, {"off ", true}};
  for (const auto& [policy, needed] : cases) {
    SCOPED_TRACE(policy);
    EXPECT_EQ(needsLocation(ProjectItem{.location_policy = policy}), needed);
  }
}

TEST(RecordsTest, CommandConfirmation) {
  // Confirmation takes a timer with both active and state_version. The values don't matter, so
  // false and 0 are enough, but null counts as absent; warnings play no part.
  const std::pair<std::string, bool> cases[] = {
      {R"({"timer":{"active":false,"state_version":0},"warnings":[]})", true},
      {R"({"timer":{"active":true,"state_version":8},"warnings":["late"]})", true},
      {R"({"timer":{"active":false},"warnings":[]})", false},
      {R"({"timer":{"active":null,"state_version":3}})", false},
      {R"({"timer":null,"warnings":[]})", false},
      {R"({})", false},
  };
  for (const auto& [text, confirmed] : cases) {
    SCOPED_TRACE(text);
    const auto answer = decodeRecordText<CommandAnswer>(text);
    // The unconfirmed answers decode without a fault too: absent or null members are not errors,
    // so success here doesn't mean the command was confirmed.
    ASSERT_OK(answer);
    EXPECT_EQ(isConfirmed(*answer), confirmed);
  }
}

TEST(RecordsTest, ErrorBodyForms) {
  const auto body = decodeRecordText<ErrorBody>(
      R"({"message":"m","code":"c","errors":{"email":["bad"],"x":[]},"error":{"code":"n","message":"nm"}})");
  ASSERT_OK(body);
  EXPECT_EQ(body->errors.at("email"), std::vector<std::string>{"bad"});
  EXPECT_EQ(body->error->message, "nm");
  // A field's errors must be a list. A bare string fails the whole body, in line with the generic
  // text that parseApiError's tests expect for this shape.
  EXPECT_FALSE(decodeRecordText<ErrorBody>(R"({"errors":{"email":"bad"}})").has_value());
}

TEST(RecordsTest, TokenResponse) {
  // The token and two_factor_required are read as sent, even together: decoding doesn't judge
  // whether they fit each other.
  const auto answer = decodeRecordText<TokenResponse>(
      R"({"token":"t","two_factor_required":true,"temporary_credential":"","account":{"id":"a"}})");
  ASSERT_OK(answer);
  EXPECT_EQ(answer->token, "t");
  EXPECT_TRUE(answer->two_factor_required);
  EXPECT_EQ(answer->account->id, "a");
}

}  // namespace
