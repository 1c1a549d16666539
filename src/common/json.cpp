#include "common/json.h"

#include <optional>
#include <utility>
#include <vector>

namespace {

// The UTF-16 unit of the escape "\uXXXX" starting at `at`; -1 when there is none there.
int escapedUnit(std::string_view text, std::size_t at) {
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

bool isHighSurrogate(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// True when some "\uD8.." to "\uDF.." escape appears at all; a cheap first look.
bool mayHoldSurrogateEscape(std::string_view text) {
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
std::optional<std::string> replaceLoneSurrogates(std::string_view text) {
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
// copying it, so a large text in an answer is held once, not twice. Containers still open
// are kept as pointers: each is the last thing added to its parent, and nothing is added
// to a parent while a child of it is open, so none of them moves.
class MovingBuilder {
 public:
  explicit MovingBuilder(Json& root) : m_root(root) {}

  bool null() { return place(nullptr) != nullptr; }
  bool boolean(bool value) { return place(value) != nullptr; }
  bool number_integer(Json::number_integer_t value) { return place(value) != nullptr; }
  bool number_unsigned(Json::number_unsigned_t value) { return place(value) != nullptr; }
  bool number_float(Json::number_float_t value, const Json::string_t&) {
    return place(value) != nullptr;
  }
  bool string(Json::string_t& value) { return place(std::move(value)) != nullptr; }
  bool binary(Json::binary_t& value) { return place(Json::binary(std::move(value))) != nullptr; }
  bool start_object(std::size_t) {
    m_open.push_back(place(Json::object()));
    return true;
  }
  bool key(Json::string_t& name) {
    auto& members = m_open.back()->get_ref<Json::object_t&>();
    // A repeated name keeps its first place and takes the last value.
    m_slot = &members.emplace(std::move(name), nullptr).first->second;
    return true;
  }
  bool end_object() {
    m_open.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    m_open.push_back(place(Json::array()));
    return true;
  }
  bool end_array() {
    m_open.pop_back();
    return true;
  }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception&) {
    m_errored = true;
    return false;
  }
  bool errored() const { return m_errored; }

 private:
  Json* place(Json&& value) {
    if (m_open.empty()) {
      m_root = std::move(value);
      return &m_root;
    }
    Json& parent = *m_open.back();
    if (parent.is_array()) {
      auto& items = parent.get_ref<Json::array_t&>();
      items.push_back(std::move(value));
      return &items.back();
    }
    *m_slot = std::move(value);
    return m_slot;
  }

  Json& m_root;
  std::vector<Json*> m_open;
  Json* m_slot = nullptr;
  bool m_errored = false;
};

enum class Trailing { kIgnored, kRefused };

// The one way JSON text is read: lone surrogates repaired, then parsed without exceptions.
Result<Json> parseJson(std::string_view text, Trailing trailing) {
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

}  // namespace

Json toJson(JsonMap&& map) {
  Json json = Json::object();
  auto& members = json.get_ref<Json::object_t&>();
  members.reserve(map.size());
  for (auto& [name, value] : map) members.emplace_back(name, std::move(value));
  return json;
}

std::string writeJson(const Json& value) {
  std::string raw = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  // Outside strings compact JSON never holds these three bytes, so escaping every one of
  // them escapes exactly the ones inside strings.
  constexpr std::string_view kEscaped = "<>&";
  std::size_t at = raw.find_first_of(kEscaped);
  if (at == std::string::npos) return raw;
  std::string out;
  out.reserve(raw.size() + 64);
  std::size_t from = 0;
  for (; at != std::string::npos; at = raw.find_first_of(kEscaped, from)) {
    out.append(raw, from, at - from);
    out += raw[at] == '<' ? "\\u003c" : raw[at] == '>' ? "\\u003e" : "\\u0026";
    from = at + 1;
  }
  out.append(raw, from);
  return out;
}

std::string writeJsonLine(const Json& value) { return writeJson(value) + '\n'; }

Result<Json> readFirstJson(std::string_view text) { return parseJson(text, Trailing::kIgnored); }

Result<Json> readJson(std::string_view text) { return parseJson(text, Trailing::kRefused); }
