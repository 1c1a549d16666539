/*
 * Checks how JSON is written and read: exact output text on one side, accepted and refused input
 * on the other. Writing is tested against fixed strings first, then against the JSON library's own
 * dump passed through libraryWritten, so both must agree byte for byte. Reading goes through
 * readFirstJson, which stops after one value, readJson, which takes the whole text, and
 * JsonReader, driven token by token. Most tests loop over a table of cases, with SCOPED_TRACE
 * naming the row that failed.
 */
#include "common/json.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace {

TEST(JsonWriterTest, MapsSortedAtEveryDepthRecordsInDeclaredOrder) {
  Json record;  // a record: members stay in the order they were declared
  record["zeta"] = 1;
  record["alpha"] = JsonMap{{"y", 2}, {"b", 3}};
  // Mixes both kinds of object: the record inside "a" keeps "zeta" before "alpha", while the map
  // held by that record's "alpha" is still sorted, "b" before "y". Sorting therefore has to resume
  // below a record.
  const JsonMap map{
      {"z", true}, {"a", JsonMap{{"d", nullptr}, {"c", record}}}, {"m", Json::array()}};
  EXPECT_EQ(writeJson(map),
            R"({"a":{"c":{"zeta":1,"alpha":{"b":3,"y":2}},"d":null},"m":[],"z":true})");
}

TEST(JsonWriterTest, Escaping) {
  struct Case {
    std::string name;
    std::string text;
    std::string written;
  };
  // Some literals are split in two because a hex escape takes every hex digit after it: "\xff"
  // followed directly by "b" would be read as the single escape \xffb.
  const Case cases[] = {
      {"html characters", "a<b>&c", R"("a\u003cb\u003e\u0026c")"},
      {"quote and backslash", "\"\\", R"("\"\\")"},
      {"control characters", std::string("\n\t\x01", 3), R"("\n\t\u0001")"},
      {"non-ASCII kept as UTF-8", "\xc3\xa9t\xc3\xa9", "\"\xc3\xa9t\xc3\xa9\""},
      {"invalid UTF-8 replaced",
       "a\xff"
       "b",
       "\"a\xef\xbf\xbd"
       "b\""},
      {"truncated sequence replaced", "\xe2\x82", "\"\xef\xbf\xbd\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(writeJson(Json(c.text)), c.written);
  }
  // Member names go through the same escaping as values.
  EXPECT_EQ(writeJson(JsonMap{{"<&>", "x"}}), R"({"\u003c\u0026\u003e":"x"})");
}

// What the writer must produce, by the JSON library's own writer: invalid UTF-8 replaced
// as it replaces it, then "<", ">" and "&" escaped (outside strings compact JSON never
// holds them).
std::string libraryWritten(const Json& value) {
  std::string out;
  // An indent of -1 gives compact text and the false keeps non-ASCII characters as UTF-8. Without
  // the replace handler, dump throws on invalid UTF-8.
  for (const char c : value.dump(-1, ' ', false, Json::error_handler_t::replace)) {
    // Going byte by byte is enough: every byte of a multi-byte UTF-8 character is 0x80 or above,
    // so none can be mistaken for one of these three.
    out += c == '<' ? "\\u003c" : c == '>' ? "\\u003e" : c == '&' ? "\\u0026" : std::string(1, c);
  }
  return out;
}

TEST(JsonWriterTest, WritesWhatTheLibraryWritesForEveryKindOfByte) {
  // The text of control bytes gives its length, 11, because it starts with a NUL and would
  // otherwise be taken as empty.
  const std::string texts[] = {
      "",
      "plain text, with / and spaces",
      std::string("\0\x01\x08\x09\x0a\x0b\x0c\x0d\x1f\x20\x7f", 11),
      "\"\\<>&",
      "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf",  // 2, 3 and 4 bytes; U+10FFFF
      "\x80 \xbf \xc0\xaf \xc1\xbf \xf5\x80 \xff",                // never valid bytes
      "\xe0\x80\xaf \xf0\x80\x80\xaf",                            // overlong forms
      "\xed\xa0\x80 \xed\xbf\xbf",                                // surrogates
      "\xf4\x90\x80\x80",                                         // past U+10FFFF
      "\xe2\x82"
      "a \xf0\x9f\x98"
      "a \xc3\xc3\xa9",  // cut, then a new start
      "\xe2\x82",
      "\xf0\x9f\x98",
      "\xc3",  // cut by the end
      "a<\xff>&\xe2\x82\xac\n",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_EQ(writeJson(Json(text)), libraryWritten(Json(text)));
    // The double braces make an object with one member, so each text is also tried as a member
    // name.
    EXPECT_EQ(writeJson(Json{{text, text}}), libraryWritten(Json{{text, text}}));
  }
  // Covers values other than strings: the limits of signed and unsigned 64-bit integers, negative
  // zero, an empty member name and empty containers.
  const Json mixed = Json::parse(
      R"({"n":[0,-1,9223372036854775807,-9223372036854775808,18446744073709551615],)"
      R"("f":[1.5,-0.0,1e300,0.1,100.0],"b":[true,false,null],"o":{"":{},"a":[[],{}]}})");
  EXPECT_EQ(writeJson(mixed), libraryWritten(mixed));
}

TEST(JsonWriterTest, LineEndsWithOneLineFeed) {
  EXPECT_EQ(writeJsonLine(JsonMap{{"ok", true}}), "{\"ok\":true}\n");
}

TEST(JsonReaderTest, ReadsTheFirstValueOnly) {
  struct Case {
    std::string name;
    std::string text;
    bool ok;
    Json value;
  };
  // Rows that must fail leave the value as {}, which is never compared. Out-of-range numbers
  // differ by direction: 1e999 is refused, 1e-999 reads as 0.0, and an integer of 1 with 20 zeros,
  // past 64 bits, becomes the double 1e20.
  const Case cases[] = {
      {"object", R"({"a":1})", true, Json{{"a", 1}}},
      {"whitespace around", " \n {\"a\":1} \n", true, Json{{"a", 1}}},
      {"second value ignored", R"({"a":1}{"b":2})", true, Json{{"a", 1}}},
      {"garbage after ignored", R"({"a":1}]]]nope)", true, Json{{"a", 1}}},
      {"null", "null", true, Json(nullptr)},
      {"empty", "", false, {}},
      {"only spaces", "   ", false, {}},
      {"cut off", R"({"a":)", false, {}},
      {"not JSON", "hello", false, {}},
      {"invalid UTF-8 in a string", "\"\xff\"", false, {}},
      {"byte order mark", "\xEF\xBB\xBF[1]", true, Json::array({1})},
      {"broken byte order mark", "\xEF\xBB[1]", false, {}},
      {"number too large for a double", "[1e999]", false, {}},
      {"integer too long for a double", "-1" + std::string(400, '0'), false, {}},
      {"integer past 64 bits reads as a double", "1" + std::string(20, '0'), true, Json(1e20)},
      {"number too small for a double reads as zero", "[1e-999]", true, Json::array({0.0})},
      // Exponents at the edge of 64 bits, with digits that move the power of ten past it.
      {"largest exponent, two digits", "[11e9223372036854775807]", false, {}},
      {"exponent one below the largest, three digits", "[100e9223372036854775806]", false, {}},
      {"smallest exponent after a point", "[0.1e-9223372036854775808]", true, Json::array({0.0})},
      {"exponent past 64 bits", "[1e99999999999999999999]", false, {}},
      {"negative exponent past 64 bits", "[-5e-99999999999999999999]", true, Json::array({-0.0})},
      {"leading zero: the value ends there", "01", true, Json(0)},
      {"deep nesting", std::string(100000, '[') + std::string(100000, ']'), true, {}},
      {"duplicate member: last wins", R"({"a":1,"a":2})", true, Json{{"a", 2}}},
      {"duplicate member keeps its first place", R"({"a":1,"b":[0],"a":{"c":2}})", true,
       Json{{"a", Json{{"c", 2}}}, {"b", Json::array({0})}}},
      {"nested, as nlohmann reads it",
       R"({"a":[1,{"b":[true,null,"x",1.5,-2,18446744073709551615]},[]],"c":{},"d":[[[]]]})", true,
       Json::parse(
           R"({"a":[1,{"b":[true,null,"x",1.5,-2,18446744073709551615]},[]],"c":{},"d":[[[]]]})")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto value = readFirstJson(c.text);
    ASSERT_EQ(value.has_value(), c.ok);
    // For the 100000 nested lists only success is checked; the row's value is a placeholder that
    // would not match.
    if (c.ok && c.name != "deep nesting") {
      EXPECT_EQ(*value, c.value);
    }
  }
}

TEST(JsonReaderTest, CountsTheFirstListsItemsWithoutMovingOn) {
  struct Case {
    std::string text;
    std::size_t items;
  };
  const Case cases[] = {
      {"[]", 0},
      {"[ \n\t]", 0},
      {"[1]", 1},
      {" [ 1 , 2 ] ", 2},
      {R"([{}, null, true, -1.5e3])", 4},
      {R"(["a,b",{"c":[1,2]},[3,[4]]])", 3},
      // Quotes, brackets and commas inside strings, and backslashes before a closing quote.
      {R"(["\"],[", "\\", "\\\"", "", "]"])", 5},
      {R"({"a":[1,2],"b":[3]})", 2},  // a list that does not end the text
      {R"({"a":{"b":[[1],[2,3],[]]}})", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    JsonReader in(c.text);
    JsonReader::Token token = in.next();
    // Moves to the first list, passing any object starts and names before it. An error token ends
    // the test, so a bad text cannot keep the loop going.
    while (token != JsonReader::Token::kBeginArray) {
      ASSERT_NE(token, JsonReader::Token::kError);
      token = in.next();
    }
    std::size_t end = 0;
    EXPECT_EQ(in.countItems(&end), c.items);
    // The reader is where it was: the list reads whole, with as many items, and ends where the
    // look ahead said.
    std::size_t read = 0;
    for (token = in.next(); token != JsonReader::Token::kEndArray; token = in.next()) {
      // skip takes the rest of the value that this token begins, so a nested list counts once and
      // the end token that stops the loop belongs to the outer list. In
      // ["a,b",{"c":[1,2]},[3,[4]]] that makes three rounds.
      ASSERT_TRUE(in.skip(token));
      ++read;
    }
    EXPECT_EQ(read, c.items);
    EXPECT_EQ(end, in.offset());
  }
}

// Browsers write a cut emoji as a lone surrogate escape; it reads as U+FFFD instead of
// failing the whole value.
TEST(JsonReaderTest, LoneSurrogateEscapesReadAsReplacementCharacter) {
  const std::string kReplacement = "\xef\xbf\xbd";
  const std::string kGrinning = "\xf0\x9f\x98\x80";  // U+1F600, "\ud83d\ude00"
  struct Case {
    std::string name;
    std::string text;
    Json value;
  };
  const Case cases[] = {
      {"lone high", R"(["a\ud800b"])", Json::array({"a" + kReplacement + "b"})},
      {"lone low", R"(["\udc00"])", Json::array({kReplacement})},
      {"high at the end of the string", R"({"d":"cake \uD83D"})",
       Json{{"d", "cake " + kReplacement}}},
      {"high before another escape", R"(["\ud83d\u0041\n"])", Json::array({kReplacement + "A\n"})},
      {"high before a high-low pair", R"(["\ud83d\ud83d\ude00"])",
       Json::array({kReplacement + kGrinning})},
      {"low before high", R"(["\ude00\ud83d"])", Json::array({kReplacement + kReplacement})},
      {"valid pair untouched", R"(["\ud83d\ude00","\uD83D\uDE00"])",
       Json::array({kGrinning, kGrinning})},
      {"escaped backslash is not an escape", R"(["\\ud800"])", Json::array({"\\ud800"})},
      {"escaped backslash, then a lone high", R"(["\\\ud800"])",
       Json::array({"\\" + kReplacement})},
      {"escaped quote keeps the string open", R"(["\"\udc00"])",
       Json::array({"\"" + kReplacement})},
      {"inside an object key", R"({"\udbff":{"k\udfff":1}})",
       Json{{kReplacement, Json{{"k" + kReplacement, 1}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto first = readFirstJson(c.text);
    ASSERT_OK(first);
    EXPECT_EQ(*first, c.value);
    // Both ways of reading must replace the escapes alike.
    const auto whole = readJson(c.text);
    ASSERT_OK(whole);
    EXPECT_EQ(*whole, c.value);
  }
  // Replacing a lone surrogate does not loosen the rest: readJson still refuses text after the
  // value.
  EXPECT_FALSE(readJson(R"(["\ud800"] x)").has_value());
  // A NUL where a token would start ends the text.
  EXPECT_TRUE(readJson(std::string("[1] \0 x", 7)).has_value());
  // Here the NUL ends the text inside the list, so the list is cut off. The explicit length, 5,
  // keeps the NUL and the bracket after it in the string.
  EXPECT_FALSE(readJson(std::string("[1,\0]", 5)).has_value());
  // The string never closes, and the replaced escape does not hide that.
  EXPECT_FALSE(readFirstJson(R"(["\ud800)").has_value());
}

}  // namespace
