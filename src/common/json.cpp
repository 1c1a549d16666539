#include "common/json.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "common/text.h"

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

// The length of the well-formed UTF-8 sequence that starts at `at` (a byte of 0x80 or
// more), or 0 when there is none. When there is none, `*stop` is where reading goes on: past
// a byte that can't start a sequence, else at the first byte that doesn't continue it (which
// may start one of its own).
std::size_t utf8Sequence(std::string_view text, std::size_t at, std::size_t* stop) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  unsigned char low = 0x80;  // the range of the second byte
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    *stop = at + 1;
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const bool inRange = at + i < text.size() && byte(at + i) >= (i == 1 ? low : 0x80) &&
                         byte(at + i) <= (i == 1 ? high : 0xBF);
    if (!inRange) {
      *stop = std::min(at + i, text.size());
      return 0;
    }
  }
  return length;
}

// Appends `text` as a JSON string: control characters, quote and backslash escaped as JSON
// requires, "<", ">" and "&" as \u003c, \u003e and \u0026 (so an answer can't be read as
// markup), other UTF-8 kept, and each invalid sequence written as one U+FFFD.
void appendString(std::string& out, std::string_view text) {
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t run = i;
    while (i < text.size()) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&') break;
      ++i;
    }
    out.append(text, run, i - run);
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      std::size_t stop = 0;
      const std::size_t length = utf8Sequence(text, i, &stop);
      if (length == 0) {
        out += "\xef\xbf\xbd";
        i = stop;
      } else {
        out.append(text, i, length);
        i += length;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default: {
        out += "\\u00";
        appendHex(out, c);
      }
    }
    ++i;
  }
  out += '"';
}

template <class Number>
void appendNumber(std::string& out, Number number) {
  char digits[24];
  const auto end = std::to_chars(std::begin(digits), std::end(digits), number).ptr;
  out.append(digits, end);
}

// Appends `value` compactly, as writeJson describes.
void appendJson(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      out += "null";
      return;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
      appendNumber(out, value.get<std::int64_t>());
      return;
    case Json::value_t::number_unsigned:
      appendNumber(out, value.get<std::uint64_t>());
      return;
    case Json::value_t::string:
      appendString(out, value.get_ref<const std::string&>());
      return;
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const Json& item : value.get_ref<const Json::array_t&>()) {
        if (!first) out += ',';
        first = false;
        appendJson(out, item);
      }
      out += ']';
      return;
    }
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [name, item] : value.get_ref<const Json::object_t&>()) {
        if (!first) out += ',';
        first = false;
        appendString(out, name);
        out += ':';
        appendJson(out, item);
      }
      out += '}';
      return;
    }
    default:
      // Fractions (written as the library writes them), and kinds a parsed or built value
      // never holds. None of them holds "<", ">" or "&".
      out += value.dump();
      return;
  }
}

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
  std::string out;
  appendJson(out, value);
  return out;
}

std::string writeJsonLine(const Json& value) {
  std::string line;
  appendJson(line, value);
  line += '\n';
  return line;
}

Result<Json> readFirstJson(std::string_view text) { return parseJson(text, Trailing::kIgnored); }

Result<Json> readJson(std::string_view text) { return parseJson(text, Trailing::kRefused); }
