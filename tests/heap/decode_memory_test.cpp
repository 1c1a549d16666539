// What reading an answer costs in heap, measured by allocation: whatever the shape of a text,
// reading it never holds more than decodingBudget allows, and a real workspace still reads.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "common/json_record.h"
#include "controller/records.h"
#include "heap_meter.h"

namespace {

// A little more than the 1 MiB the budget allows any text, so the bound is the text's own.
constexpr std::size_t kAnswerBytes = 2 * 1024 * 1024;

struct Measured {
  std::size_t peak = 0;
  std::optional<RecordFault> fault;  // none when the text was read
};

template <class Record>
Measured measure(std::string_view text) {
  const HeapMeter meter;
  const auto record = decodeRecordText<Record>(text);
  Measured measured{.peak = meter.peak()};
  if (!record.has_value()) measured.fault = record.error().fault;
  return measured;
}

// `head`, then the items item(0), item(1)… joined by commas while `more` says so (given the
// text so far and the items in it), then `tail`.
std::string listText(std::string_view head, const std::function<std::string(int)>& item,
                     std::string_view tail,
                     const std::function<bool(std::size_t length, int items)>& more) {
  std::string text(head);
  for (int i = 0; more(text.size() + tail.size(), i); ++i) {
    if (i > 0) text += ',';
    text += item(i);
  }
  text += tail;
  return text;
}

// The same, about `bytes` long.
std::string listText(std::string_view head, const std::function<std::string(int)>& item,
                     std::string_view tail, std::size_t bytes = kAnswerBytes) {
  return listText(head, item, tail, [bytes](std::size_t length, int) { return length < bytes; });
}

std::function<std::string(int)> same(std::string item) {
  return [item = std::move(item)](int) { return item; };
}

TEST(DecodeMemoryTest, AListOfCheapItemsIsReadUpToTheBudgetAndRefusedBeyondIt) {
  struct Case {
    const char* name;
    std::string head;
    std::function<std::string(int)> item;
    std::string tail;
    Measured (*decode)(std::string_view);
  };
  const Case cases[] = {
      {"empty today entries", R"({"account":{"id":"a"},"today":{"entries":[)", same("{}"), "]}}",
       measure<WorkspacePayload>},
      {"empty projects", R"({"account":{"id":"a"},"projects":[)", same("{}"), "]}",
       measure<WorkspacePayload>},
      {"empty recent items", R"({"recent":[)", same("{}"), "]}", measure<WorkspacePayload>},
      {"empty accounts", R"({"data":[)", same("{}"), "]}", measure<AccountsAnswer>},
      {"empty warnings", R"({"warnings":[)", same(R"("")"), "]}", measure<CommandAnswer>},
      {"warnings just too long to be kept in place", R"({"warnings":[)",
       same(R"("abcdefghijklmnop")"), "]}", measure<CommandAnswer>},
      {"errors under many names", R"({"errors":{)",
       [](int i) { return '"' + std::to_string(i) + R"(":[])"; }, "}}", measure<ErrorBody>},
      {"errors under escaped names", R"({"errors":{)",
       [](int i) { return R"("\u0065rror )" + std::to_string(i) + R"(":[])"; }, "}}",
       measure<ErrorBody>},
      {"errors, empty, under one name", R"({"errors":{"email":[)", same(R"("")"), "]}}",
       measure<ErrorBody>},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = listText(c.head, c.item, c.tail);
    const Measured refused = c.decode(text);
    EXPECT_EQ(refused.fault, RecordFault::kTooLarge);
    EXPECT_LE(refused.peak, decodingBudget(text.size()));
    // The most items that are read, found by halving: what they took stays within the budget
    // the reader counted them against.
    const auto items = [&](int count) {
      return listText(c.head, c.item, c.tail, [count](std::size_t, int i) { return i < count; });
    };
    int read = 0;
    int tooMany = 1 << 20;
    while (tooMany - read > 1) {
      const int middle = (read + tooMany) / 2;
      (c.decode(items(middle)).fault.has_value() ? tooMany : read) = middle;
    }
    const std::string most = items(read);
    const Measured measured = c.decode(most);
    EXPECT_EQ(measured.fault, std::nullopt);
    EXPECT_LE(measured.peak, decodingBudget(most.size()));
  }
}

// A list of nulls packs into a pointer and a mask an item, under the five bytes of its text
// twice over: read whole, within the budget.
TEST(DecodeMemoryTest, AListOfNullsIsReadWithinTheBudget) {
  const std::string text = listText(R"({"account":{"id":"a"},"activities":[)", same("null"), "]}");
  const Measured measured = measure<WorkspacePayload>(text);
  EXPECT_EQ(measured.fault, std::nullopt);
  EXPECT_LE(measured.peak, decodingBudget(text.size()));
}

TEST(DecodeMemoryTest, RealWorkspacesAreRead) {
  const std::string uuid = "5f0c6a1e-8a2b-4c1d-9e3f-0a1b2c3d4e5f";
  // A large workspace as the service writes it: long ids, names and times.
  const std::string project = R"({"id":")" + uuid +
                              R"(","name":"Website relaunch","colour":"#2f6fde",)"
                              R"("client_name":"Northwind"})";
  const std::string entry = R"({"id":")" + uuid + R"(","project_id":")" + uuid +
                            R"(","project_name":"Website relaunch","project_colour":"#2f6fde",)"
                            R"("activity_id":")" +
                            uuid +
                            R"(","description":"Call","started_at":"2026-12-18T09:00:00Z",)"
                            R"("ended_at":"2026-12-18T10:00:00Z","duration_seconds":3600})";
  const std::string large =
      listText(R"({"account":{"id":")" + uuid + R"("},"today":{"entries":[)" +
                   listText("", same(entry), "", 20'000) + R"(]},"projects":[)",
               same(project), "]}");
  // A hundred thousand projects named in a few letters, with short ids: packed, a record costs
  // less than its text, where a struct of five strings cost several times it.
  const std::string terse = listText(R"({"account":{"id":"1"},"projects":[)",
                                     [](int i) {
                                       const std::string n = std::to_string(i);
                                       return R"({"id":")" + n + R"(","name":"P)" + n + R"("})";
                                     },
                                     "]}", 3'000'000);
  for (const std::string* text : {&large, &terse}) {
    const Measured measured = measure<WorkspacePayload>(*text);
    EXPECT_EQ(measured.fault, std::nullopt) << text->size() << " bytes";
    EXPECT_LE(measured.peak, decodingBudget(text->size()));
  }
}

}  // namespace
