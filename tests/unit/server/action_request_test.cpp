/*
 * Checks how a JSON body becomes an action request: which member fills which field, what is
 * tolerated and what is refused. Unknown names and broken surrogates are let through, while a
 * value of the wrong type fails the whole body.
 */
#include "server/action_request.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace {

TEST(ActionRequestTest, EveryMemberReachesItsField) {
  // The values all differ, so two fields swapped in the decoder would show up.
  const auto request = decodeActionRequest(
      R"({"action":"a","refresh":true,"email":"e","code":"c","recoveryCode":"r","token":"t",)"
      R"("accountId":"ac","projectId":"p","activityId":"ay","description":"d","timezone":"z",)"
      R"("sessionId":"s","changes":{"note":"n","cleared":null},"url":"u"})");
  ASSERT_OK(request);
  EXPECT_EQ(request->Action, "a");
  EXPECT_TRUE(request->Refresh);
  EXPECT_EQ(request->Email, "e");
  EXPECT_EQ(request->Code, "c");
  EXPECT_EQ(request->RecoveryCode, "r");
  EXPECT_EQ(request->Token, "t");
  EXPECT_EQ(request->AccountID, "ac");
  EXPECT_EQ(request->ProjectID, "p");
  EXPECT_EQ(request->ActivityID, "ay");
  EXPECT_EQ(request->Description, "d");
  EXPECT_EQ(request->Timezone, "z");
  EXPECT_EQ(request->SessionID, "s");
  // A null change keeps its key and becomes an empty string; it is not dropped.
  EXPECT_EQ(request->Changes, (std::map<std::string, std::string>{{"note", "n"}, {"cleared", ""}}));
  EXPECT_EQ(request->URL, "u");
}

TEST(ActionRequestTest, MembersAreMatchedExactly) {
  const auto request = decodeActionRequest(R"({"Action":"ping","ACCOUNTID":"x"})");
  ASSERT_OK(request);
  // A name in another case counts as unknown: decoding succeeds and the field stays empty.
  EXPECT_EQ(request->Action, "");
  EXPECT_EQ(request->AccountID, "");
}

// JSON.stringify writes half an emoji as a lone surrogate escape: the character is
// replaced, the request still goes through.
TEST(ActionRequestTest, BrokenEmojiIsReplacedNotRefused) {
  // The first escape is a high half at the end of a text, the second a low half at the start. Each
  // becomes one U+FFFD, the bytes ef bf bd.
  const auto request = decodeActionRequest(
      R"({"action":"start","description":"Coffee \ud83d","changes":{"note":"\ude00 ok"}})");
  ASSERT_OK(request);
  EXPECT_EQ(request->Action, "start");
  EXPECT_EQ(request->Description, "Coffee \xef\xbf\xbd");
  EXPECT_EQ(request->Changes.at("note"), "\xef\xbf\xbd ok");
}

TEST(ActionRequestTest, WrongTypesFailTheWholeRequest) {
  // The first body has a valid action, yet the number in email refuses it all. Booleans are not
  // converted from "true" or 0, and the top level must be an object.
  for (const std::string_view body : {
           R"({"action":"ping","email":1})",
           R"({"refresh":"true"})",
           R"({"refresh":0})",
           R"({"changes":[]})",
           R"({"changes":"x"})",
           R"({"changes":{"a":true}})",
           R"({"url":{}})",
           R"(true)",
           R"(12)",
       }) {
    SCOPED_TRACE(body);
    EXPECT_FALSE(decodeActionRequest(body).has_value());
  }
}

}  // namespace
