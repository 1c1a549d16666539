/*
 * Builds the state texts with readyState and errorState, parses them again and checks the members,
 * their order and what stands in for absent values. The order counts as much as the values here,
 * so the names are listed from the parsed object and checked on their own.
 */
#include "controller/workspace_state.h"

#include <gtest/gtest.h>

#include <string>

#include "test_util.h"

namespace {

// The members of a JSON object in the order they were written.
std::vector<std::string> memberOrder(const Json& object) {
  // Shows the order of the text only as long as Json keeps members as it met them; a type that
  // sorts them would make the order checks pass for an unsorted text.
  std::vector<std::string> names;
  for (const auto& [name, value] : object.items()) names.push_back(name);
  return names;
}

TEST(WorkspaceStateTest, ReadyStateIsWrittenSortedStraightFromTheRecords) {
  WorkspacePayload workspace{
      .account = {.id = "w1", .name = "Studio"},
      .module = {.enabled = true, .can_enable = false},
      .settings = WorkspaceSettings{.timezone = "Europe/London", .daily_target_seconds = 28800},
      .timer = TimerState{.active = false, .state_version = 4},
      .projects = {{.id = "p1", .name = "Web <b>", .client_name = "Acme"}},
      .activities = {{.id = "a1", .name = "Dev"}, {.id = "a2", .name = "Old", .is_archived = true}},
      .today = TodaySummary{.date = "2026-12-16", .total_seconds = 60},
      .user = UserItem{.name = "Ann", .email = "ann@example.com"},
      .recent = {{.project_id = "p1"}},
  };
  const StoredConnection connection{.Token = "t",
                                    .AccountID = "w1",
                                    .Pending = PendingCommand{.Action = "stop", .Label = "Stop"}};
  const std::string text =
      readyState(connection, workspace, {{.id = "w1", .name = "Studio"}}, "Saved.");
  const auto state = readJson(text);
  ASSERT_OK(state);
  const auto order = memberOrder(*state);
  EXPECT_TRUE(std::ranges::is_sorted(order));
  // The count catches a member lost or added, which the sorting check alone would let through.
  EXPECT_EQ(order.size(), 16u);
  // The archived activity "a2" is left out of the list.
  EXPECT_EQ((*state)["activities"], Json::parse(R"([{"id":"a1","name":"Dev"}])"));
  EXPECT_EQ((*state)["projects"],
            Json::parse(R"([{"id":"p1","name":"Web <b>","client_name":"Acme"}])"));
  EXPECT_NE(text.find(R"("name":"Web \u003cb\u003e")"), std::string::npos);
  EXPECT_EQ((*state)["pending"], Json::parse(R"({"action":"stop","label":"Stop"})"));
  EXPECT_EQ((*state)["timezone"], "Europe/London");
  EXPECT_EQ((*state)["targetSeconds"], 28800);
  // A timer without a session says so with null instead of leaving the member out.
  EXPECT_EQ((*state)["timer"], Json::parse(R"({"active":false,"state_version":4,"session":null})"));
  EXPECT_EQ((*state)["notice"], "Saved.");
  EXPECT_EQ((*state)["ready"], true);

  // No settings, a zone name the page can't use, and nothing pending.
  workspace.settings = WorkspaceSettings{.timezone = "Not/A Zone"};
  const auto bare = readJson(readyState({.Token = "t"}, workspace, {}, ""));
  ASSERT_OK(bare);
  EXPECT_EQ((*bare)["timezone"], "");
  EXPECT_EQ((*bare)["pending"], nullptr);
  workspace.settings.reset();
  EXPECT_EQ((*readJson(readyState({.Token = "t"}, workspace, {}, "")))["targetSeconds"], 0);
}

TEST(WorkspaceStateTest, ErrorStateIsSortedWithNullAccountsWhenNoneAreKnown) {
  const auto state = readJson(errorState({.Token = "t", .AccountID = "w1"}, {}, "Offline."));
  ASSERT_OK(state);
  // The list is exact: "pending" is written even though no command waits.
  EXPECT_EQ(memberOrder(*state), (std::vector<std::string>{"accountId", "accounts", "connected",
                                                           "error", "pending", "ready"}));
  EXPECT_EQ((*state)["accounts"], nullptr);
  EXPECT_EQ((*state)["error"], "Offline.");
}

}  // namespace
