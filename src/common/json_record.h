#pragma once

// Strict reading and writing of records (structs with a declared member order) as JSON.
//
// A record type lists its members once:
//
//   struct UserItem {
//     std::string name;
//     static constexpr auto kFields = std::make_tuple(field("name", &UserItem::name));
//   };
//
// Reading: members are matched by exact name; unknown members are skipped without being
// built; a missing or null member leaves the empty value; a member of the wrong JSON type
// anywhere (a fraction for an integer included) fails the whole record; a repeated member
// takes its last value. What a text may build is bounded by its size (decodingBudget).
// Writing: members in declared order, those marked kOmitEmpty left out when they hold the
// empty value.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/json.h"
#include "common/json_reader.h"
#include "common/packed_list.h"
#include "common/result.h"

enum class Omit { kNever, kWhenEmpty };
inline constexpr Omit kOmitEmpty = Omit::kWhenEmpty;

template <class Record, class Value>
struct JsonField {
  std::string_view name;
  Value Record::*member;
  Omit omit;
};

template <class Record, class Value>
constexpr JsonField<Record, Value> field(std::string_view name, Value Record::*member,
                                         Omit omit = Omit::kNever) {
  return {name, member, omit};
}

template <class T>
concept JsonRecord = requires {
  T::kFields;
};

// The most heap that reading a text of `textSize` bytes may build: twice the text, and 16 KiB
// however short it is. A list of records is packed (PackedList), each record in no more bytes
// than its text and a pointer, so a real workspace of any size fits; a list of empty records
// ("{}", three bytes for a pointer of eight) does not, nor a list of empty strings. With the
// text itself (and the reader's nesting, a bit a level), a read then holds at most about three
// times the text. The floor is for the smallest texts, where a block's and a pointer's own
// cost is more than the text.
constexpr std::size_t decodingBudget(std::size_t textSize) {
  return std::max<std::size_t>(std::size_t{16} << 10, 2 * textSize);
}

namespace json_record_detail {

using Token = JsonReader::Token;

// A reader that counts what reading builds against a budget, as the heap blocks it takes, and
// gives up on the text before an allocation that would pass it. Lists are counted before they
// are built and get exactly the room their items need, so there is no spare room, and no
// moment with the old storage and the new both held.
class BudgetedReader : public JsonReader {
 public:
  BudgetedReader(std::string_view text, std::size_t budget) : JsonReader(text), m_left(budget) {}

  // Takes a heap block of `bytes` from the budget; when fewer are left, abandons the text and
  // gives false. Nothing is taken while an Uncounted lives.
  bool spend(std::size_t bytes) {
    if (!m_counting) return true;
    // The allocator's own header, on top of what is asked for.
    constexpr std::size_t kBlockOverhead = 16;
    const std::size_t cost = bytes == 0 ? 0 : bytes + kBlockOverhead;
    if (cost > m_left) {
      m_overspent = true;
      abandon();
      return false;
    }
    m_left -= cost;
    return true;
  }

  // After kString or kName: takes what the text costs as a string, when it is too long to be
  // kept inside the string itself.
  bool spendText() {
    static const std::size_t inPlace = std::string().capacity();
    const std::size_t length = writtenTextSize();
    return length <= inPlace || spend(length + 1);
  }

  // After kName: takes what text() costs, when the name must be unescaped into the reader's
  // buffer.
  bool spendName() { return !textIsEscaped() || spendText(); }

  bool overspent() const { return m_overspent; }

  // While one lives, reading spends nothing: for the one record a packed list's items are read
  // into in turn, whose packed bytes are what the list takes from the budget.
  class Uncounted {
   public:
    explicit Uncounted(BudgetedReader& in) : m_in(in), m_was(in.m_counting) {
      in.m_counting = false;
    }
    ~Uncounted() { m_in.m_counting = m_was; }
    Uncounted(const Uncounted&) = delete;
    Uncounted& operator=(const Uncounted&) = delete;

   private:
    BudgetedReader& m_in;
    bool m_was;
  };

 private:
  std::size_t m_left;
  bool m_overspent = false;
  bool m_counting = true;
};

// Each read takes the first token of a value, reads the rest of it from `in` and gives false
// when the value has the wrong type. Either way the whole value is consumed, unless the text
// is malformed (in.failed()).

inline bool wrongType(BudgetedReader& in, Token first) {
  in.skip(first);
  return false;
}

inline bool read(BudgetedReader& in, Token first, std::string& out) {
  if (first != Token::kString) return wrongType(in, first);
  if (!in.spendText()) return false;
  in.assignText(out);
  return true;
}

inline bool read(BudgetedReader& in, Token first, bool& out) {
  if (first != Token::kTrue && first != Token::kFalse) return wrongType(in, first);
  out = first == Token::kTrue;
  return true;
}

inline bool read(BudgetedReader& in, Token first, std::int64_t& out) {
  if (first != Token::kNumber) return wrongType(in, first);
  const auto value = in.int64();
  if (!value.has_value()) return false;
  out = *value;
  return true;
}

// Not counted against the budget: only the stored command's body holds a Json value, and that
// text is the program's own.
inline bool read(BudgetedReader& in, Token first, Json& out) {
  return readJsonValue(in, first, out);
}

template <JsonRecord Record>
bool read(BudgetedReader& in, Token first, Record& out);

template <class T>
bool read(BudgetedReader& in, Token first, std::optional<T>& out) {
  T value{};
  const bool read = json_record_detail::read(in, first, value);
  out = std::move(value);
  return read;
}

// Room in `list` for `items` in all, taken from the budget.
template <class T>
bool reserve(BudgetedReader& in, std::vector<T>& list, std::size_t items) {
  if (items <= list.capacity()) return true;
  if (!in.spend(items * sizeof(T))) return false;
  list.reserve(items);
  return true;
}

template <class T>
bool read(BudgetedReader& in, Token first, std::vector<T>& out) {
  if (first != Token::kBeginArray) return wrongType(in, first);
  out.clear();
  if (!reserve(in, out, in.countItems())) return false;
  bool typed = true;
  for (Token token = in.next(); token != Token::kEndArray; token = in.next()) {
    if (token == Token::kError) return false;
    T value{};
    if (token != Token::kNull && !read(in, token, value)) typed = false;
    if (!typed) continue;
    // Only a malformed list, whose count was a guess, can need more.
    if (out.size() == out.capacity() && !reserve(in, out, 2 * out.size() + 1)) return false;
    out.push_back(std::move(value));
  }
  return typed;
}

// A packed list takes from the budget a pointer an item and the blocks its items pack into.
// The blocks hold at most what the rest of the list's text does: a record packs into no more
// bytes than its text.
template <class T>
bool read(BudgetedReader& in, Token first, PackedList<T>& out) {
  if (first != Token::kBeginArray) return wrongType(in, first);
  out.clear();
  std::size_t end = 0;
  const std::size_t count = in.countItems(&end);
  if (!in.spend(count * sizeof(const char*))) return false;
  out.reserve(count);
  bool typed = true;
  T value{};
  for (Token token = in.next(); token != Token::kEndArray; token = in.next()) {
    if (token == Token::kError) return false;
    value = T{};
    bool read = true;
    {
      const BudgetedReader::Uncounted scratch(in);
      read = token == Token::kNull || json_record_detail::read(in, token, value);
    }
    if (!read) typed = false;
    if (!typed || in.failed()) continue;
    const std::size_t bytes = PackedList<T>::packedSize(value);
    if (!out.fits(bytes)) {
      const std::size_t rest = end > in.offset() ? end - in.offset() : 0;
      const std::size_t block = bytes + std::min(rest, PackedList<T>::kLargestBlock);
      if (!in.spend(block)) return false;
      out.addBlock(block);
    }
    // Only a malformed list, whose count was a guess, can need more.
    if (out.size() == out.capacity()) {
      if (!in.spend((2 * out.size() + 1) * sizeof(const char*))) return false;
      out.reserve(2 * out.size() + 1);
    }
    out.push_back(value);
  }
  return typed;
}

template <class T>
bool read(BudgetedReader& in, Token first, std::map<std::string, T>& out) {
  if (first != Token::kBeginObject) return wrongType(in, first);
  out.clear();
  // A repeated name takes its last value, so only the last one's type counts.
  std::map<std::string, bool, std::less<>> wrong;
  // A name may end up in either map: its node is counted as the larger of the two, with the
  // tree's three links and colour beside the pair.
  constexpr std::size_t kNode =
      sizeof(typename std::map<std::string, T>::value_type) + 4 * sizeof(void*);
  for (Token token = in.next(); token != Token::kEndObject; token = in.next()) {
    if (token != Token::kName) return false;
    if (!in.spendName() || !in.spendText() || !in.spend(kNode)) return false;
    std::string key(in.text());
    T value{};
    const Token valueToken = in.next();
    if (valueToken == Token::kNull || read(in, valueToken, value)) {
      wrong.erase(key);
      out[std::move(key)] = std::move(value);
    } else {
      wrong[std::move(key)] = true;
    }
  }
  return wrong.empty();
}

// Reads the value of one member into `member`, noting in bit `bit` of `wrong` whether it had
// the wrong type. A repeated member takes its last value, so its last type is what counts.
template <class Value>
void readMember(BudgetedReader& in, Value& member, std::uint64_t bit, std::uint64_t& wrong) {
  member = Value{};
  const Token first = in.next();
  if (first == Token::kNull || read(in, first, member)) {
    wrong &= ~bit;
  } else {
    wrong |= bit;
  }
}

template <JsonRecord Record>
bool read(BudgetedReader& in, Token first, Record& out) {
  if (first != Token::kBeginObject) return wrongType(in, first);
  std::uint64_t wrong = 0;
  for (Token token = in.next(); token != Token::kEndObject; token = in.next()) {
    if (token != Token::kName || !in.spendName()) return false;
    const std::string_view name = in.text();
    bool known = false;
    std::apply(
        [&](const auto&... fields) {
          std::uint64_t bit = 1;
          ((!known && name == fields.name
                ? (known = true, readMember(in, out.*(fields.member), bit, wrong))
                : void(),
            bit <<= 1),
           ...);
        },
        Record::kFields);
    if (!known && !in.skip(in.next())) return false;
  }
  return wrong == 0;
}

template <class T>
bool isEmpty(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return !value;
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return value == 0;
  } else if constexpr (requires { value.empty(); }) {
    return value.empty();
  } else if constexpr (requires { value.has_value(); }) {
    return !value.has_value();
  } else {
    return false;
  }
}

inline void write(JsonWriter& out, const std::string& value) { out.value(std::string_view(value)); }
inline void write(JsonWriter& out, bool value) { out.value(value); }
inline void write(JsonWriter& out, std::int64_t value) { out.value(value); }
inline void write(JsonWriter& out, const Json& value) { out.value(value); }

template <JsonRecord Record>
void write(JsonWriter& out, const Record& record);

template <class T>
void write(JsonWriter& out, const std::optional<T>& value) {
  if (value.has_value()) {
    write(out, *value);
  } else {
    out.null();
  }
}

template <class T>
void write(JsonWriter& out, const std::vector<T>& values) {
  out.beginArray();
  for (const T& value : values) write(out, value);
  out.endArray();
}

template <class T>
void write(JsonWriter& out, const PackedList<T>& values) {
  out.beginArray();
  for (const T& value : values) write(out, value);
  out.endArray();
}

template <class T>
void write(JsonWriter& out, const std::map<std::string, T>& values) {
  out.beginObject();
  for (const auto& [key, value] : values) {
    out.name(key);
    write(out, value);
  }
  out.endObject();
}

template <JsonRecord Record>
void write(JsonWriter& out, const Record& record) {
  out.beginObject();
  std::apply(
      [&](const auto&... fields) {
        (
            [&] {
              const auto& value = record.*(fields.member);
              if (fields.omit == Omit::kWhenEmpty && isEmpty(value)) return;
              out.name(fields.name);
              write(out, value);
            }(),
            ...);
      },
      Record::kFields);
  out.endObject();
}

}  // namespace json_record_detail

// Why a text could not be read into a record.
enum class RecordFault { kNotJson, kWrongType, kTooLarge };
struct RecordError {
  RecordFault fault;
  std::string message;
};

// Reads JSON `text` straight into a record (see above), without a tree in between. Null
// reads as the empty record. With Trailing::kRefused the text must be one JSON value and
// white space; with kIgnored whatever follows the first complete value is not looked at. A
// text that would build more than `budget` bytes (decodingBudget when not given) is refused
// (kTooLarge) before the allocation that would pass it.
template <JsonRecord Record>
std::expected<Record, RecordError> decodeRecordText(
    std::string_view text, Trailing trailing = Trailing::kRefused,
    std::optional<std::size_t> budget = std::nullopt) {
  json_record_detail::BudgetedReader in(text, budget.value_or(decodingBudget(text.size())));
  Record record{};
  const auto first = in.next();
  const bool typed =
      first == JsonReader::Token::kNull || json_record_detail::read(in, first, record);
  if (in.overspent()) {
    return std::unexpected(
        RecordError{RecordFault::kTooLarge, "The JSON holds more records than its length allows."});
  }
  if (in.failed() || (trailing == Trailing::kRefused && !in.atEndOfText())) {
    return std::unexpected(RecordError{RecordFault::kNotJson, "The text is not valid JSON."});
  }
  if (!typed) {
    return std::unexpected(
        RecordError{RecordFault::kWrongType, "A member of the JSON has the wrong type."});
  }
  return record;
}

// Writes a record as JSON (members in declared order, omitted ones left out) to `out`. Also
// takes a list of records (a JSON list) and an optional record (null when there is none).
template <class Value>
void writeRecord(JsonWriter& out, const Value& value) {
  json_record_detail::write(out, value);
}

// The record as JSON text.
template <class Value>
std::string recordJson(const Value& value) {
  std::string text;
  JsonWriter out(text);
  writeRecord(out, value);
  return text;
}
