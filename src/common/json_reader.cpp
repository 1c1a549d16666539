#include "common/json_reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "common/text.h"

namespace {

// JSON's white space, which is narrower than ASCII's: no vertical tab or form feed.
bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The bytes a string holds as they are, with no check beyond this: printable ASCII but for the
// quote and the backslash.
constexpr auto kReadAsIs = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = true;
  plain['"'] = false;
  plain['\\'] = false;
  return plain;
}();

// The UTF-16 unit of the four hex digits at `at` (already checked by the lexer).
int unitAt(std::string_view text, std::size_t at) {
  int unit = 0;
  for (std::size_t i = at; i < at + 4; ++i) unit = unit * 16 + hexDigitValue(text[i]);
  return unit;
}

bool isHighSurrogate(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Unescapes the checked string body `raw` onto `out`.
void unescape(std::string_view raw, std::string& out) {
  std::size_t i = 0;
  while (i < raw.size()) {
    const std::size_t run = raw.find('\\', i);
    if (run == std::string_view::npos) {
      out.append(raw, i);
      return;
    }
    out.append(raw, i, run - i);
    const char kind = raw[run + 1];
    i = run + 2;
    switch (kind) {
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        const int unit = unitAt(raw, i);
        i += 4;
        char32_t code = static_cast<char32_t>(unit);
        if (isHighSurrogate(unit) && i + 6 <= raw.size() && raw[i] == '\\' && raw[i + 1] == 'u' &&
            isLowSurrogate(unitAt(raw, i + 2))) {
          code = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                 (static_cast<char32_t>(unitAt(raw, i + 2)) - 0xDC00);
          i += 6;
        }
        appendUtf8(out, code);  // a lone surrogate as U+FFFD
        break;
      }
      default:  // '"', '\\' and '/' stand for themselves
        out += kind;
    }
  }
}

}  // namespace

JsonReader::JsonReader(std::string_view text) : m_text(text) {
  if (m_text.starts_with('\xEF')) {
    if (!m_text.starts_with("\xEF\xBB\xBF")) {
      m_failed = true;
      return;
    }
    m_at = 3;
  }
}

JsonReader::Token JsonReader::fail() {
  m_failed = true;
  return Token::kError;
}

void JsonReader::skipSpace() {
  while (m_at < m_text.size() && isJsonSpace(m_text[m_at])) ++m_at;
}

JsonReader::Token JsonReader::next() {
  if (m_failed) return Token::kError;
  skipSpace();
  switch (m_expect) {
    case Expect::kDone:
      return Token::kEnd;
    case Expect::kValue:
      return value();
    case Expect::kFirstItem:
      if (m_at < m_text.size() && m_text[m_at] == ']') return closeContainer('[');
      return value();
    case Expect::kItem:
      if (m_at >= m_text.size()) return fail();
      if (m_text[m_at] == ']') return closeContainer('[');
      if (m_text[m_at] != ',') return fail();
      ++m_at;
      skipSpace();
      return value();
    case Expect::kFirstName:
    case Expect::kName:
      if (m_at >= m_text.size()) return fail();
      if (m_text[m_at] == '}') return closeContainer('{');
      if (m_expect == Expect::kName) {
        if (m_text[m_at] != ',') return fail();
        ++m_at;
        skipSpace();
      }
      if (m_at >= m_text.size() || m_text[m_at] != '"' || !lexString()) return fail();
      skipSpace();
      if (m_at >= m_text.size() || m_text[m_at] != ':') return fail();
      ++m_at;
      m_expect = Expect::kValue;
      return Token::kName;
  }
  return fail();
}

JsonReader::Token JsonReader::closeContainer(char kind) {
  if (m_open.empty() || m_open.back() != (kind == '{')) return fail();
  ++m_at;
  m_open.pop_back();
  return afterValue(kind == '{' ? Token::kEndObject : Token::kEndArray);
}

JsonReader::Token JsonReader::afterValue(Token token) {
  if (m_open.empty()) {
    m_expect = Expect::kDone;
  } else {
    m_expect = m_open.back() ? Expect::kName : Expect::kItem;
  }
  return token;
}

JsonReader::Token JsonReader::value() {
  // A NUL where a token starts ends the text, as the end does.
  if (m_at >= m_text.size() || m_text[m_at] == '\0') return fail();
  const std::string_view rest = m_text.substr(m_at);
  switch (rest[0]) {
    case '{':
      ++m_at;
      m_open.push_back(true);
      m_expect = Expect::kFirstName;
      return Token::kBeginObject;
    case '[':
      ++m_at;
      m_open.push_back(false);
      m_expect = Expect::kFirstItem;
      return Token::kBeginArray;
    case '"':
      if (!lexString()) return fail();
      return afterValue(Token::kString);
    case 't':
      if (!rest.starts_with("true")) return fail();
      m_at += 4;
      return afterValue(Token::kTrue);
    case 'f':
      if (!rest.starts_with("false")) return fail();
      m_at += 5;
      return afterValue(Token::kFalse);
    case 'n':
      if (!rest.starts_with("null")) return fail();
      m_at += 4;
      return afterValue(Token::kNull);
    default:
      if (!lexNumber()) return fail();
      return afterValue(Token::kNumber);
  }
}

// Checks the string that starts at the quote at m_at, and moves past it.
bool JsonReader::lexString() {
  const std::size_t start = ++m_at;
  bool escaped = false;
  while (true) {
    // The common run: plain ASCII that needs no check beyond this.
    while (m_at < m_text.size() && kReadAsIs[static_cast<unsigned char>(m_text[m_at])]) ++m_at;
    if (m_at >= m_text.size()) return false;
    const auto c = static_cast<unsigned char>(m_text[m_at]);
    if (c == '"') break;
    if (c < 0x20) return false;
    if (c >= 0x80) {
      const Utf8Char character = firstCharacter(m_text.substr(m_at));
      if (!character.wellFormed) return false;
      m_at += character.length;
      continue;
    }
    // An escape.
    escaped = true;
    if (m_at + 1 >= m_text.size()) return false;
    const char kind = m_text[m_at + 1];
    if (kind == 'u') {
      if (m_at + 6 > m_text.size()) return false;
      for (std::size_t i = m_at + 2; i < m_at + 6; ++i) {
        if (hexDigitValue(m_text[i]) < 0) return false;
      }
      m_at += 6;
    } else if (std::string_view("\"\\/bfnrt").find(kind) != std::string_view::npos) {
      m_at += 2;
    } else {
      return false;
    }
  }
  m_tokenStart = start;
  m_tokenEnd = m_at;
  m_escaped = escaped;
  ++m_at;  // the closing quote
  return true;
}

// Checks the number that starts at m_at (JSON's grammar), and moves past it.
bool JsonReader::lexNumber() {
  const std::size_t start = m_at;
  const auto digitAt = [&](std::size_t i) { return i < m_text.size() && isAsciiDigit(m_text[i]); };
  const auto digits = [&] {
    while (digitAt(m_at)) ++m_at;
  };
  if (m_text[m_at] == '-') ++m_at;
  if (!digitAt(m_at)) return false;
  if (m_text[m_at] == '0') {
    ++m_at;
  } else {
    digits();
  }
  bool integer = true;
  if (m_at < m_text.size() && m_text[m_at] == '.') {
    ++m_at;
    if (!digitAt(m_at)) return false;
    digits();
    integer = false;
  }
  if (m_at < m_text.size() && (m_text[m_at] == 'e' || m_text[m_at] == 'E')) {
    ++m_at;
    if (m_at < m_text.size() && (m_text[m_at] == '+' || m_text[m_at] == '-')) ++m_at;
    if (!digitAt(m_at)) return false;
    digits();
    integer = false;
  }
  m_tokenStart = start;
  m_tokenEnd = m_at;
  m_integer = integer;
  // A number past a double's range is refused, whatever reads it; an integer is read as a
  // double when it fits in no 64-bit integer.
  if (integer && (int64().has_value() || uint64().has_value())) return true;
  return std::isfinite(number());
}

std::string_view JsonReader::text() {
  const std::string_view raw = m_text.substr(m_tokenStart, m_tokenEnd - m_tokenStart);
  if (!m_escaped) return raw;
  m_scratch.clear();
  unescape(raw, m_scratch);
  return m_scratch;
}

void JsonReader::assignText(std::string& out) const {
  const std::string_view raw = m_text.substr(m_tokenStart, m_tokenEnd - m_tokenStart);
  if (!m_escaped) {
    out.assign(raw);
    return;
  }
  out.clear();
  out.reserve(raw.size());  // unescaping never makes text longer
  unescape(raw, out);
}

std::optional<std::int64_t> JsonReader::int64() const {
  if (!m_integer) return std::nullopt;
  std::int64_t value = 0;
  const char* first = m_text.data() + m_tokenStart;
  const char* last = m_text.data() + m_tokenEnd;
  const auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> JsonReader::uint64() const {
  if (!m_integer || m_text[m_tokenStart] == '-') return std::nullopt;
  std::uint64_t value = 0;
  const char* first = m_text.data() + m_tokenStart;
  const char* last = m_text.data() + m_tokenEnd;
  const auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last) return std::nullopt;
  return value;
}

double JsonReader::number() const {
  const char* first = m_text.data() + m_tokenStart;
  const char* last = m_text.data() + m_tokenEnd;
  double value = 0;
  const auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc::result_out_of_range) return value;
  // Out of range: too large (infinite, as strtod gives it) or too small (zero). Which one
  // follows from the power of ten of the first significant digit.
  std::string_view digits(first, static_cast<std::size_t>(last - first));
  const bool negative = digits.starts_with('-');
  if (negative) digits.remove_prefix(1);
  const std::size_t exponentAt = digits.find_first_of("eE");
  long long exponent = 0;
  if (exponentAt != std::string_view::npos) {
    std::string_view written = digits.substr(exponentAt + 1);
    if (written.starts_with('+')) written.remove_prefix(1);
    // An exponent past 2^62 is huge either way, and its sign decides; held there, adding the
    // digits' position (at most the text's length) cannot overflow.
    constexpr long long kHuge = 1LL << 62;
    if (std::from_chars(written.data(), written.data() + written.size(), exponent).ec !=
        std::errc()) {
      exponent = written.starts_with('-') ? -kHuge : kHuge;
    }
    exponent = std::clamp(exponent, -kHuge, kHuge);
    digits = digits.substr(0, exponentAt);
  }
  const std::size_t point = digits.find('.');
  const std::size_t whole = point == std::string_view::npos ? digits.size() : point;
  const std::size_t firstSignificant = digits.find_first_not_of("0.");
  // The first significant digit stands for 10^(position): before the point, whole - at - 1.
  long long position = 0;
  if (firstSignificant != std::string_view::npos) {
    position = firstSignificant < whole
                   ? static_cast<long long>(whole - firstSignificant) - 1
                   : static_cast<long long>(whole) - static_cast<long long>(firstSignificant);
  }
  const double magnitude = position + exponent >= 0 ? HUGE_VAL : 0.0;
  return negative ? -magnitude : magnitude;
}

bool JsonReader::skip(Token first) {
  if (first == Token::kError) return false;
  if (first != Token::kBeginObject && first != Token::kBeginArray) return true;
  const std::size_t depth = m_open.size() - 1;
  while (true) {
    const Token token = next();
    if (token == Token::kError || token == Token::kEnd) {
      fail();
      return false;
    }
    if ((token == Token::kEndObject || token == Token::kEndArray) && m_open.size() == depth) {
      return true;
    }
  }
}

std::size_t JsonReader::countItems(std::size_t* end) const {
  if (end != nullptr) *end = m_text.size();
  // Only brackets, commas and strings matter here, so this is a plain scan, not a second
  // reading: it is exact for well-formed text, and the reader itself finds any fault.
  std::size_t depth = 0;
  std::size_t commas = 0;
  bool empty = true;
  for (std::size_t at = m_at; at < m_text.size(); ++at) {
    switch (m_text[at]) {
      case '"':
        // To the closing quote: the first one after an even run of backslashes.
        while ((at = m_text.find('"', at + 1)) != std::string_view::npos) {
          std::size_t slashes = 0;
          while (m_text[at - 1 - slashes] == '\\') ++slashes;
          if (slashes % 2 == 0) break;
        }
        if (at == std::string_view::npos) return commas + 1;
        break;
      case '[':
      case '{':
        ++depth;
        break;
      case ']':
      case '}':
        if (depth == 0) {
          if (end != nullptr) *end = at + 1;
          return empty ? 0 : commas + 1;
        }
        --depth;
        break;
      case ',':
        if (depth == 0) ++commas;
        break;
      case ' ':
      case '\t':
      case '\n':
      case '\r':
        continue;
      default:
        break;
    }
    empty = false;
  }
  return empty ? 0 : commas + 1;
}

bool JsonReader::atEndOfText() {
  if (m_failed) return false;
  skipSpace();
  return m_at >= m_text.size() || m_text[m_at] == '\0';
}
