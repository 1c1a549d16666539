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
// takes its last value. Writing: members in declared order, those marked
// kOmitEmpty left out when they hold the empty value.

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

namespace json_record_detail {

using Token = JsonReader::Token;

// Each read takes the first token of a value, reads the rest of it from `in` and gives false
// when the value has the wrong type. Either way the whole value is consumed, unless the text
// is malformed (in.failed()).

inline bool wrongType(JsonReader& in, Token first) {
  in.skip(first);
  return false;
}

inline bool read(JsonReader& in, Token first, std::string& out) {
  if (first != Token::kString) return wrongType(in, first);
  in.assignText(out);
  return true;
}

inline bool read(JsonReader& in, Token first, bool& out) {
  if (first != Token::kTrue && first != Token::kFalse) return wrongType(in, first);
  out = first == Token::kTrue;
  return true;
}

inline bool read(JsonReader& in, Token first, std::int64_t& out) {
  if (first != Token::kNumber) return wrongType(in, first);
  const auto value = in.int64();
  if (!value.has_value()) return false;
  out = *value;
  return true;
}

inline bool read(JsonReader& in, Token first, Json& out) { return readJsonValue(in, first, out); }

template <JsonRecord Record>
bool read(JsonReader& in, Token first, Record& out);

template <class T>
bool read(JsonReader& in, Token first, std::optional<T>& out) {
  T value{};
  const bool read = json_record_detail::read(in, first, value);
  out = std::move(value);
  return read;
}

template <class T>
bool read(JsonReader& in, Token first, std::vector<T>& out) {
  if (first != Token::kBeginArray) return wrongType(in, first);
  out.clear();
  bool typed = true;
  for (Token token = in.next(); token != Token::kEndArray; token = in.next()) {
    if (token == Token::kError) return false;
    T value{};
    if (token != Token::kNull && !read(in, token, value)) typed = false;
    if (typed) out.push_back(std::move(value));
  }
  return typed;
}

template <class T>
bool read(JsonReader& in, Token first, std::map<std::string, T>& out) {
  if (first != Token::kBeginObject) return wrongType(in, first);
  out.clear();
  // A repeated name takes its last value, so only the last one's type counts.
  std::map<std::string, bool, std::less<>> wrong;
  for (Token token = in.next(); token != Token::kEndObject; token = in.next()) {
    if (token != Token::kName) return false;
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
void readMember(JsonReader& in, Value& member, std::uint64_t bit, std::uint64_t& wrong) {
  member = Value{};
  const Token first = in.next();
  if (first == Token::kNull || read(in, first, member)) {
    wrong &= ~bit;
  } else {
    wrong |= bit;
  }
}

template <JsonRecord Record>
bool read(JsonReader& in, Token first, Record& out) {
  if (first != Token::kBeginObject) return wrongType(in, first);
  std::uint64_t wrong = 0;
  for (Token token = in.next(); token != Token::kEndObject; token = in.next()) {
    if (token != Token::kName) return false;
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

// Whether the rest of the text after the value is looked at.
enum class Trailing { kIgnored, kRefused };

// Why a text could not be read into a record.
enum class RecordFault { kNotJson, kWrongType };
struct RecordError {
  RecordFault fault;
  std::string message;
};

// Reads JSON `text` straight into a record (see above), without a tree in between. Null
// reads as the empty record. With Trailing::kRefused the text must be one JSON value and
// white space; with kIgnored whatever follows the first complete value is not looked at.
template <JsonRecord Record>
std::expected<Record, RecordError> decodeRecordText(std::string_view text,
                                                    Trailing trailing = Trailing::kRefused) {
  JsonReader in(text);
  Record record{};
  const auto first = in.next();
  const bool typed =
      first == JsonReader::Token::kNull || json_record_detail::read(in, first, record);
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
