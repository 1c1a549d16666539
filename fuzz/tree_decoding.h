#pragma once

// The decoding the program used before it read JSON without a tree: parse the whole text into
// a Json value, then read records out of it. Kept here as the reference the fuzzers hold the
// streaming decoder to, input by input.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/json.h"
#include "common/json_record.h"
#include "common/result.h"

namespace tree_decoding {

// The UTF-16 unit of the escape "\uXXXX" starting at `at`; -1 when there is none there.
inline int escapedUnit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  int unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const char c = text[i];
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return -1;
    }
    unit = unit * 16 + digit;
  }
  return unit;
}

inline bool isHighSurrogate(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool isLowSurrogate(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// True when some "\uD8.." to "\uDF.." escape appears at all; a cheap first look.
inline bool mayHoldSurrogateEscape(std::string_view text) {
  for (auto at = text.find("\\u"); at != std::string_view::npos; at = text.find("\\u", at + 1)) {
    if (at + 3 < text.size() && (text[at + 2] == 'd' || text[at + 2] == 'D') &&
        std::string_view("89abcdefABCDEF").find(text[at + 3]) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// `text` with every surrogate escape inside a string that is not half of a high-low pair
// written as "\ufffd" instead; none when there is no such escape. Browsers write lone
// surrogates for a cut emoji, and the parser would refuse the whole value for one of them.
inline std::optional<std::string> replaceLoneSurrogates(std::string_view text) {
  if (!mayHoldSurrogateEscape(text)) return std::nullopt;
  std::string out(text);
  bool changed = false;
  bool inString = false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '"') {
      inString = !inString;
      continue;
    }
    if (!inString || out[i] != '\\') continue;
    const int unit = escapedUnit(out, i);
    if (unit < 0) {
      ++i;  // any other escape is two characters: the escaped one can't start anything
      continue;
    }
    if (isHighSurrogate(unit) && isLowSurrogate(escapedUnit(out, i + 6))) {
      i += 11;
      continue;
    }
    if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
      out.replace(i + 2, 4, "fffd");
      changed = true;
    }
    i += 5;
  }
  if (!changed) return std::nullopt;
  return out;
}

// Builds the value the parser reads, taking each string and key from the parser instead of
// copying it, so a large text in an answer is held once, not twice. The members of the
// containers still open wait on two stacks; a container is made when it closes, with room
// for exactly its members, so no list or object is ever grown and moved.
class MovingBuilder {
 public:
  explicit MovingBuilder(Json& root) : m_root(root) {}

  bool null() { return add(nullptr); }
  bool boolean(bool value) { return add(value); }
  bool number_integer(Json::number_integer_t value) { return add(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return add(value); }
  bool number_float(Json::number_float_t value, const Json::string_t&) { return add(value); }
  bool string(Json::string_t& value) { return add(std::move(value)); }
  bool binary(Json::binary_t& value) { return add(Json::binary(std::move(value))); }
  bool start_object(std::size_t) {
    m_open.push_back({m_values.size(), m_names.size()});
    return true;
  }
  bool key(Json::string_t& name) {
    m_names.push_back(std::move(name));
    return true;
  }
  bool end_object() {
    const Open open = m_open.back();
    m_open.pop_back();
    Json object = Json::object();
    auto& members = object.get_ref<Json::object_t&>();
    members.reserve(m_values.size() - open.values);
    for (std::size_t i = open.values, n = open.names; i < m_values.size(); ++i, ++n) {
      // A repeated name keeps its first place and takes the last value.
      if (auto found = members.find(m_names[n]); found != members.end()) {
        found->second = std::move(m_values[i]);
      } else {
        members.emplace_back(std::move(m_names[n]), std::move(m_values[i]));
      }
    }
    m_values.resize(open.values);
    m_names.resize(open.names);
    return add(std::move(object));
  }
  bool start_array(std::size_t) {
    m_open.push_back({m_values.size(), m_names.size()});
    return true;
  }
  bool end_array() {
    const Open open = m_open.back();
    m_open.pop_back();
    const auto first = m_values.begin() + static_cast<std::ptrdiff_t>(open.values);
    Json array =
        Json::array_t(std::make_move_iterator(first), std::make_move_iterator(m_values.end()));
    m_values.erase(first, m_values.end());
    return add(std::move(array));
  }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception&) {
    m_errored = true;
    return false;
  }
  bool errored() const { return m_errored; }

 private:
  // Where the members of an open container start on the stacks.
  struct Open {
    std::size_t values;
    std::size_t names;
  };

  bool add(Json&& value) {
    if (m_open.empty()) {
      m_root = std::move(value);
    } else {
      m_values.push_back(std::move(value));
    }
    return true;
  }

  Json& m_root;
  std::vector<Open> m_open;
  std::vector<Json> m_values;
  std::vector<Json::string_t> m_names;
  bool m_errored = false;
};

enum class Trailing { kIgnored, kRefused };

// The one way JSON text is read: lone surrogates repaired, then parsed without exceptions.
inline Result<Json> parseJson(std::string_view text, Trailing trailing) {
  const std::optional<std::string> repaired = replaceLoneSurrogates(text);
  const std::string_view input = repaired.has_value() ? std::string_view(*repaired) : text;
  Json result;
  MovingBuilder builder(result);
  bool ok = false;
  try {
    // strict = false stops after the first value instead of demanding the end of input.
    ok = Json::sax_parse(input, &builder, Json::input_format_t::json,
                         /*strict=*/trailing == Trailing::kRefused);
  } catch (const Json::exception&) {
    ok = false;
  }
  if (!ok || builder.errored()) return makeError("The text is not valid JSON.");
  return result;
}

// clang-format off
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
Status read(const Json& json, PackedList<T>& out) {
  std::vector<T> items;
  RETURN_IF_ERROR(read(json, items));
  out.clear();
  for (const T& item : items) out.push_back(item);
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

// clang-format on

template <JsonRecord Record>
Result<Record> decodeRecordText(std::string_view text, Trailing trailing) {
  ASSIGN_OR_RETURN(const Json json, parseJson(text, trailing));
  Record record{};
  if (json.is_null()) return record;
  RETURN_IF_ERROR(read(json, record));
  return record;
}

}  // namespace tree_decoding
