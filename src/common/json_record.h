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
// Reading: members are matched by exact name; unknown members are ignored; a missing or null
// member leaves the empty value; a member of the wrong JSON type anywhere (a fraction for an
// integer included) fails the whole record. Writing: members in declared order, those marked
// kOmitEmpty left out when they hold the empty value.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "common/json.h"
#include "common/result.h"

enum class Omit { kNever, kWhenEmpty };
inline constexpr Omit kOmitEmpty = Omit::kWhenEmpty;

template <class Record, class Value>
struct JsonField {
  const char* name;
  Value Record::*member;
  Omit omit;
};

template <class Record, class Value>
constexpr JsonField<Record, Value> field(const char* name, Value Record::*member,
                                         Omit omit = Omit::kNever) {
  return {name, member, omit};
}

template <class T>
concept JsonRecord = requires {
  T::kFields;
};

namespace json_record_detail {

inline Status typeError(const char* expected) {
  return makeError(std::string("A member is not ") + expected + ".");
}

inline Status read(const Json& json, std::string& out) {
  if (!json.is_string()) return typeError("a string");
  out = json.get<std::string>();
  return {};
}

inline Status read(const Json& json, bool& out) {
  if (!json.is_boolean()) return typeError("a boolean");
  out = json.get<bool>();
  return {};
}

inline Status read(const Json& json, std::int64_t& out) {
  if (json.is_number_integer() && !json.is_number_unsigned()) {
    out = json.get<std::int64_t>();
    return {};
  }
  if (json.is_number_unsigned()) {
    const auto value = json.get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(INT64_MAX)) return typeError("a 64-bit integer");
    out = static_cast<std::int64_t>(value);
    return {};
  }
  return typeError("an integer");
}

inline Status read(const Json& json, Json& out) {
  out = json;
  return {};
}

template <JsonRecord Record>
Status read(const Json& json, Record& out);

template <class T>
Status read(const Json& json, std::optional<T>& out) {
  T value{};
  RETURN_IF_ERROR(read(json, value));
  out = std::move(value);
  return {};
}

template <class T>
Status read(const Json& json, std::vector<T>& out) {
  if (!json.is_array()) return typeError("a list");
  out.clear();
  for (const Json& item : json) {
    T value{};
    if (!item.is_null()) RETURN_IF_ERROR(read(item, value));
    out.push_back(std::move(value));
  }
  return {};
}

template <class T>
Status read(const Json& json, std::map<std::string, T>& out) {
  if (!json.is_object()) return typeError("an object");
  out.clear();
  for (const auto& [key, item] : json.items()) {
    T value{};
    if (!item.is_null()) RETURN_IF_ERROR(read(item, value));
    out[key] = std::move(value);
  }
  return {};
}

template <JsonRecord Record>
Status read(const Json& json, Record& out) {
  if (!json.is_object()) return typeError("an object");
  Status status;
  std::apply(
      [&](const auto&... fields) {
        (
            [&] {
              if (!status.has_value()) return;
              const auto it = json.find(fields.name);
              if (it == json.end() || it->is_null()) return;
              status = read(*it, out.*(fields.member));
            }(),
            ...);
      },
      Record::kFields);
  return status;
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

inline Json write(const std::string& value) { return value; }
inline Json write(bool value) { return value; }
inline Json write(std::int64_t value) { return value; }
inline Json write(const Json& value) { return value; }

template <JsonRecord Record>
Json write(const Record& record);

template <class T>
Json write(const std::optional<T>& value) {
  return value.has_value() ? write(*value) : Json(nullptr);
}

template <class T>
Json write(const std::vector<T>& values) {
  Json out = Json::array();
  for (const T& value : values) out.push_back(write(value));
  return out;
}

template <class T>
Json write(const std::map<std::string, T>& values) {
  Json out = Json::object();
  for (const auto& [key, value] : values) out[key] = write(value);
  return out;
}

template <JsonRecord Record>
Json write(const Record& record) {
  Json out = Json::object();
  std::apply(
      [&](const auto&... fields) {
        (
            [&] {
              const auto& value = record.*(fields.member);
              if (fields.omit == Omit::kWhenEmpty && isEmpty(value)) return;
              out[fields.name] = write(value);
            }(),
            ...);
      },
      Record::kFields);
  return out;
}

}  // namespace json_record_detail

// Reads `json` into a record (see above). Null reads as the empty record.
template <JsonRecord Record>
Result<Record> decodeRecord(const Json& json) {
  Record record{};
  if (json.is_null()) return record;
  RETURN_IF_ERROR(json_record_detail::read(json, record));
  return record;
}

// Parses `text` as one JSON value (whitespace around it allowed, nothing else) and reads
// it into a record.
template <JsonRecord Record>
Result<Record> decodeRecordText(std::string_view text) {
  ASSIGN_OR_RETURN(const Json json, readJson(text));
  return decodeRecord<Record>(json);
}

// The record as JSON: members in declared order, omitted ones left out. Also takes a list
// of records (a JSON list) and an optional record (null when there is none).
template <class Value>
Json encodeRecord(const Value& value) {
  return json_record_detail::write(value);
}
