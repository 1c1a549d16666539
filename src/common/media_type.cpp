/*
 * Checks a media type in one pass from left to right, without backtracking. A single view of what
 * is still unread shrinks as the token and quoted-string helpers consume its front, so their calls
 * must follow the order of the grammar. The first mismatch ends the parse with the same error,
 * whatever its cause.
 */
#include "common/media_type.h"

#include <algorithm>

#include "common/text.h"

namespace {

bool isTokenChar(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte <= 0x20 || byte >= 0x7F) return false;
  return std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

// `text` without the spaces and tabs HTTP allows at either end.
std::string_view trimHttpSpace(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Consumes a token from the front of `text`; returns "" when there is none.
std::string_view takeToken(std::string_view& text) {
  const auto end = std::find_if_not(text.begin(), text.end(), isTokenChar);
  const auto length = static_cast<std::size_t>(end - text.begin());
  const std::string_view token = text.substr(0, length);
  text.remove_prefix(length);
  return token;
}

// Consumes a quoted string (with backslash escapes) from the front of `text`.
bool takeQuoted(std::string_view& text) {
  // On false `text` is left untouched, so the caller can still try a token at the same place.
  if (text.empty() || text.front() != '"') return false;
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      // Steps over the escaped character, so in "a\"b" the inner quote does not close the string.
      ++i;
    } else if (text[i] == '"') {
      text.remove_prefix(i + 1);
      return true;
    }
  }
  return false;
}

}  // namespace

Result<std::string> parseMediaType(std::string_view value) {
  const auto invalid = [] { return makeError("The media type is not valid."); };
  std::string_view rest = trimHttpSpace(value);
  const std::string_view type = takeToken(rest);
  if (type.empty() || rest.empty() || rest.front() != '/') return invalid();
  rest.remove_prefix(1);
  const std::string_view subtype = takeToken(rest);
  if (subtype.empty()) return invalid();

  rest = trimHttpSpace(rest);
  // Each pass starts at a ";": "a/b; c=d" leaves nothing after one pass, while "a/b c" fails on
  // the "c".
  while (!rest.empty()) {
    if (rest.front() != ';') return invalid();
    rest = trimHttpSpace(rest.substr(1));
    if (rest.empty()) break;  // a trailing ";" is tolerated
    if (takeToken(rest).empty() || rest.empty() || rest.front() != '=') return invalid();
    rest.remove_prefix(1);
    // An unclosed quote fails here too, since a quote cannot start a token.
    if (!takeQuoted(rest) && takeToken(rest).empty()) return invalid();
    rest = trimHttpSpace(rest);
  }

  return lowerAscii(std::string(type) + "/" + std::string(subtype));
}
