#include "common/json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "common/text.h"

namespace {

// Appends `text` as a JSON string: control characters, quote and backslash escaped as JSON
// requires, "<", ">" and "&" as \u003c, \u003e and \u0026 (so an answer can't be read as
// markup), other UTF-8 kept, and broken UTF-8 written as firstCharacter reads it: one U+FFFD for
// each maximal subpart, as the JSON library writes it.
// The bytes appendString writes as they are: printable ASCII but for the quote, the backslash
// and "<", ">" and "&".
constexpr auto kWrittenAsIs = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = true;
  for (const char c : {'"', '\\', '<', '>', '&'}) plain[static_cast<unsigned char>(c)] = false;
  return plain;
}();

void appendString(std::string& out, std::string_view text) {
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t run = i;
    while (i < text.size() && kWrittenAsIs[static_cast<unsigned char>(text[i])]) ++i;
    out.append(text, run, i - run);
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const Utf8Char character = firstCharacter(text.substr(i));
      if (character.wellFormed) {
        out.append(text, i, character.length);
      } else {
        appendUtf8(out, character.code);
      }
      i += character.length;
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

}  // namespace

Json toJson(JsonMap&& map) {
  Json json = Json::object();
  auto& members = json.get_ref<Json::object_t&>();
  members.reserve(map.size());
  for (auto& [name, value] : map) members.emplace_back(name, std::move(value));
  return json;
}

void JsonWriter::separate() {
  if (m_comma) m_out += ',';
}

void JsonWriter::beginObject() {
  separate();
  m_out += '{';
  m_comma = false;
}

void JsonWriter::endObject() {
  m_out += '}';
  m_comma = true;
}

void JsonWriter::beginArray() {
  separate();
  m_out += '[';
  m_comma = false;
}

void JsonWriter::endArray() {
  m_out += ']';
  m_comma = true;
}

void JsonWriter::name(std::string_view name) {
  separate();
  appendString(m_out, name);
  m_out += ':';
  m_comma = false;
}

void JsonWriter::null() {
  separate();
  m_out += "null";
  m_comma = true;
}

void JsonWriter::value(std::string_view text) {
  separate();
  appendString(m_out, text);
  m_comma = true;
}

void JsonWriter::value(bool value) {
  separate();
  m_out += value ? "true" : "false";
  m_comma = true;
}

void JsonWriter::value(std::int64_t number) {
  separate();
  appendNumber(m_out, number);
  m_comma = true;
}

void JsonWriter::value(std::uint64_t number) {
  separate();
  appendNumber(m_out, number);
  m_comma = true;
}

void JsonWriter::value(const Json& json) {
  switch (json.type()) {
    case Json::value_t::null:
      return null();
    case Json::value_t::boolean:
      return value(json.get<bool>());
    case Json::value_t::number_integer:
      return value(json.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return value(json.get<std::uint64_t>());
    case Json::value_t::string:
      return value(std::string_view(json.get_ref<const std::string&>()));
    case Json::value_t::array:
      beginArray();
      for (const Json& item : json.get_ref<const Json::array_t&>()) value(item);
      return endArray();
    case Json::value_t::object:
      beginObject();
      for (const auto& [member, item] : json.get_ref<const Json::object_t&>()) {
        name(member);
        value(item);
      }
      return endObject();
    default:
      // Fractions (written as the library writes them), and kinds a parsed or built value
      // never holds. None of them holds "<", ">" or "&".
      separate();
      m_out += json.dump();
      m_comma = true;
  }
}

std::string writeJson(const Json& value) {
  std::string out;
  JsonWriter(out).value(value);
  return out;
}

std::string writeJsonLine(const Json& value) {
  std::string line = writeJson(value);
  line += '\n';
  return line;
}

bool readJsonValue(JsonReader& in, JsonReader::Token first, Json& out) {
  using Token = JsonReader::Token;
  // The containers still open, outermost first. Only the innermost one grows, so pointers to
  // the others stay valid.
  std::vector<Json*> open;
  Json* member = nullptr;  // the slot of the innermost object's member being read
  // Where the value that starts now goes.
  const auto place = [&]() -> Json& {
    if (open.empty()) return out;
    if (open.back()->is_array()) return open.back()->get_ref<Json::array_t&>().emplace_back();
    return *member;
  };
  for (Token token = first;; token = in.next()) {
    switch (token) {
      case Token::kNull:
        place() = nullptr;
        break;
      case Token::kTrue:
      case Token::kFalse:
        place() = token == Token::kTrue;
        break;
      case Token::kNumber:
        if (const auto whole = in.uint64()) {
          place() = *whole;
        } else if (const auto negative = in.int64()) {
          place() = *negative;
        } else {
          place() = in.number();
        }
        break;
      case Token::kString:
        place() = std::string(in.text());
        break;
      case Token::kBeginObject:
      case Token::kBeginArray: {
        Json& container = place();
        container = token == Token::kBeginObject ? Json::object() : Json::array();
        open.push_back(&container);
        continue;
      }
      case Token::kName: {
        // A repeated name keeps its first place and takes the last value.
        auto& members = open.back()->get_ref<Json::object_t&>();
        const std::string_view name = in.text();
        const auto found = std::ranges::find_if(
            members, [&](const auto& existing) { return existing.first == name; });
        member = found != members.end() ? &found->second
                                        : &members.emplace_back(std::string(name), nullptr).second;
        continue;
      }
      case Token::kEndObject:
      case Token::kEndArray:
        open.pop_back();
        break;
      case Token::kEnd:
      case Token::kError:
        return false;
    }
    if (open.empty()) return true;  // the value is complete
  }
}

namespace {

Result<Json> parseJson(std::string_view text, Trailing trailing) {
  JsonReader in(text);
  Json value;
  if (!readJsonValue(in, in.next(), value) ||
      (trailing == Trailing::kRefused && !in.atEndOfText())) {
    return makeError("The text is not valid JSON.");
  }
  return value;
}

}  // namespace

Result<Json> readFirstJson(std::string_view text) { return parseJson(text, Trailing::kIgnored); }

Result<Json> readJson(std::string_view text) { return parseJson(text, Trailing::kRefused); }

bool isJson(std::string_view text) {
  JsonReader in(text);
  return in.skip(in.next()) && in.atEndOfText();
}
