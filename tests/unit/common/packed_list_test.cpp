#include "common/packed_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "common/json_record.h"

namespace {

// A record of every kind of member a packed list holds.
struct Item {
  std::string id;
  std::string name;
  bool archived = false;
  std::int64_t seconds = 0;
  std::string note;

  static constexpr auto kFields =
      std::make_tuple(field("id", &Item::id), field("name", &Item::name),
                      field("archived", &Item::archived, kOmitEmpty),
                      field("seconds", &Item::seconds), field("note", &Item::note, kOmitEmpty));
};

std::string json(const Item& item) { return recordJson(item); }

// Each record comes back as it went in, and packs into no more bytes than its JSON text
// written at its shortest ("{}" for the empty record: the text never holds fewer).
TEST(PackedListTest, RecordsComeBackAsTheyWentInInNoMoreBytesThanTheirText) {
  const Item items[] = {
      {},
      {.id = "p1", .name = "P1"},
      {.id = std::string(127, 'a'), .name = std::string(128, 'b')},  // one and two length bytes
      {.id = "x", .archived = true, .seconds = -1, .note = "é\n\"quoted\""},
      {.seconds = std::numeric_limits<std::int64_t>::max()},
      {.seconds = std::numeric_limits<std::int64_t>::min()},
      {.name = std::string(70'000, 'n')},  // more than a block
  };
  PackedList<Item> list;
  for (const Item& item : items) {
    list.push_back(item);
    std::string shortest = json(item);
    // The text the service may send: members left out when empty.
    for (const char* empty : {R"("id":"",)", R"("name":"",)", R"(,"seconds":0)"}) {
      if (const auto at = shortest.find(empty); at != std::string::npos) {
        shortest.erase(at, std::string_view(empty).size());
      }
    }
    EXPECT_LE(PackedList<Item>::packedSize(item), std::max<std::size_t>(2, shortest.size()))
        << shortest.substr(0, 60);
  }
  ASSERT_EQ(list.size(), std::size(items));
  for (std::size_t i = 0; i < std::size(items); ++i) {
    EXPECT_EQ(json(list[i]), json(items[i])) << i;
  }
  std::size_t seen = 0;
  for (const Item& item : list) EXPECT_EQ(json(item), json(items[seen++]));
  EXPECT_EQ(seen, list.size());
  EXPECT_EQ(recordJson(PackedList<Item>(list)), recordJson(list));  // a copy is the same list
}

TEST(PackedListTest, FindKeepAndDrain) {
  PackedList<Item> list;
  for (int i = 0; i < 5000; ++i) {
    list.push_back({.id = "p" + std::to_string(i), .archived = i % 2 == 1});
  }
  const auto found = std::ranges::find(list, std::string("p4321"), &Item::id);
  ASSERT_NE(found, list.end());
  EXPECT_TRUE(found->archived);
  EXPECT_EQ(std::ranges::find(list, std::string("p5000"), &Item::id), list.end());

  list.keepIf([](const Item& item) { return !item.archived; });
  ASSERT_EQ(list.size(), 2500u);
  EXPECT_EQ(list[2499].id, "p4998");

  // The blocks grow from small ones, and each is given back once its records are handed on.
  const std::size_t held = list.blockBytes();
  EXPECT_LT(held, 3 * 5000 * (PackedList<Item>::packedSize({.id = "p1000"})));
  std::vector<std::size_t> heldWhileDraining;
  int handed = 0;
  list.drain([&](const Item& item) {
    EXPECT_EQ(item.id, "p" + std::to_string(2 * handed++));
    heldWhileDraining.push_back(list.blockBytes());
  });
  EXPECT_EQ(handed, 2500);
  EXPECT_LT(heldWhileDraining.back(), held);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.blockBytes(), 0u);
}

struct Holder {
  PackedList<Item> items;
  static constexpr auto kFields = std::make_tuple(field("items", &Holder::items));
};

// Read from JSON: the list's blocks come out of the budget, and a wrong type anywhere fails the
// whole text as for any list.
TEST(PackedListTest, ReadFromJson) {
  const auto read = decodeRecordText<Holder>(
      R"({"items":[{"id":"a","seconds":5},null,{"name":"\u0062","archived":true,"x":[1]}]})");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(recordJson(read->items),
            R"([{"id":"a","name":"","seconds":5},{"id":"","name":"","seconds":0},)"
            R"({"id":"","name":"b","archived":true,"seconds":0}])");
  EXPECT_EQ(decodeRecordText<Holder>(R"({"items":[{"id":"a"},{"id":1}]})").error().fault,
            RecordFault::kWrongType);
  EXPECT_EQ(decodeRecordText<Holder>(R"({"items":[{"id":"a"},{"id":"b"]})").error().fault,
            RecordFault::kNotJson);
  // The blocks of a list at its budget's edge: a budget a byte short of what it takes refuses.
  std::string text = R"({"items":[)";
  for (int i = 0; i < 3000; ++i) text += (i ? "," : "") + std::string(R"({"id":"abc"})");
  text += "]}";
  std::size_t refused = 0;
  std::size_t fits = std::size_t{1} << 24;
  while (fits - refused > 1) {
    const std::size_t middle = (fits + refused) / 2;
    (decodeRecordText<Holder>(text, Trailing::kRefused, middle).has_value() ? fits : refused) =
        middle;
  }
  EXPECT_EQ(decodeRecordText<Holder>(text, Trailing::kRefused, fits)->items.size(), 3000u);
  EXPECT_EQ(decodeRecordText<Holder>(text, Trailing::kRefused, fits - 1).error().fault,
            RecordFault::kTooLarge);
  // A pointer an item, and blocks for no more than the text.
  EXPECT_LE(fits, text.size() + 3000 * sizeof(const char*) + 4096);
}

}  // namespace
