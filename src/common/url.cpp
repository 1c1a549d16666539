/*
 * Splits URL text into components, joins them again, resolves references against a base, and
 * escapes or decodes text. parseUrl refuses control characters and broken escapes before it cuts
 * anything, so later steps can take a "%" as the start of a whole escape. Components stay as
 * written apart from the lower-cased scheme; escaping waits until toString. resolveReference takes
 * Urls that are already split and builds the target from both, with removeDotSegments applied to a
 * path the reference supplies.
 */
#include "common/url.h"

#include <algorithm>

#include "common/text.h"

namespace {

bool isHex(char c) { return hexDigitValue(c) >= 0; }
bool isUnreserved(char c) {
  return isAsciiLetter(c) || isAsciiDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char c) {
  return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

// Both bytes after a "%" must exist and be hex digits; the scan then jumps over them. "%4" fails
// the length test, "%41" passes.
bool validEscapes(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
    i += 2;
  }
  return true;
}

// Characters a path, query or fragment may hold unescaped (RFC 3986 pchar plus "/" and,
// outside the path, "?").
bool isAllowed(char c, bool inPath) {
  // "%" counts as allowed so that escapes already in a parsed component are not escaped twice:
  // "%20" stays, rather than becoming "%2520".
  if (isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@' || c == '/' || c == '%') {
    return true;
  }
  return !inPath && c == '?';
}

// `text` with every byte that `keep` refuses written as "%" and two uppercase hex digits.
template <class Keep>
std::string percentEncode(std::string_view text, Keep keep) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (keep(c)) {
      out += c;
    } else {
      out += '%';
      appendHex(out, static_cast<unsigned char>(c), HexCase::kUpper);
    }
  }
  return out;
}

std::string escapeComponent(std::string_view text, bool inPath) {
  return percentEncode(text, [inPath](char c) { return isAllowed(c, inPath); });
}

bool validRegName(std::string_view host) {
  return std::all_of(host.begin(), host.end(),
                     [](char c) { return isUnreserved(c) || isSubDelim(c) || c == '%'; });
}

bool validIpLiteral(std::string_view host) {
  // Three is the shortest length with something between the brackets, so "[]" fails.
  if (host.size() < 3 || host.front() != '[' || host.back() != ']') return false;
  return std::all_of(host.begin() + 1, host.end() - 1, [](char c) {
    return isHex(c) || c == ':' || c == '.' || isUnreserved(c) || isSubDelim(c);
  });
}

Status parseAuthority(std::string_view authority, Url& url) {
  // The last "@" ends the userinfo; an earlier one stays inside it.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    url.userinfo = std::string(authority.substr(0, at));
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  const auto colon = authority.rfind(':');
  const auto bracket = authority.rfind(']');
  // A colon inside brackets belongs to the address. In "[::1]" the last colon comes before the
  // "]", so there is no port; in "[::1]:8080" it comes after, and the port is "8080".
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    const std::string_view port = authority.substr(colon + 1);
    // An empty port passes too: "host:" gives a port that is present but "".
    if (!std::all_of(port.begin(), port.end(), isAsciiDigit))
      return makeError("The URL's port is not a number.");
    url.port = std::string(port);
    host = authority.substr(0, colon);
  }
  const bool ok =
      (!host.empty() && host.front() == '[') ? validIpLiteral(host) : validRegName(host);
  if (!ok) return makeError("The URL's host is not valid.");
  url.host = std::string(host);
  return {};
}

// RFC 3986, section 5.2.4.
std::string removeDotSegments(std::string_view input) {
  std::string output;
  // Each round takes something off the front of the input. For "/a/b/../c" the output grows to
  // "/a/b", "/../c" then cuts it back to "/a" and leaves "/c", and the result is "/a/c".
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./")) {
      input.remove_prefix(2);
    } else if (input.starts_with("/./")) {
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../") || input == "/..") {
      input = input.size() == 3 ? std::string_view("/") : input.substr(3);
      // Drops the last segment together with its slash. With nothing left to drop the output stays
      // empty, so extra ".." segments cannot climb above the root.
      const auto slash = output.rfind('/');
      output.erase(slash == std::string::npos ? 0 : slash);
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      // The search starts at 1 so that a leading slash moves along with its segment.
      const auto next = input.find('/', 1);
      output.append(input.substr(0, next));
      input = next == std::string_view::npos ? std::string_view() : input.substr(next);
    }
  }
  return output;
}

// RFC 3986, section 5.2.3.
std::string mergePaths(const Url& base, const std::string& referencePath) {
  if (base.host.has_value() && base.path.empty()) return "/" + referencePath;
  // The reference replaces what follows the base's last slash: "/a/b" and "c" give "/a/c".
  const auto slash = base.path.rfind('/');
  return slash == std::string::npos ? referencePath
                                    : base.path.substr(0, slash + 1) + referencePath;
}

}  // namespace

Url resolveReference(const Url& base, const Url& reference) {
  Url target;
  // The fragment comes from the reference in every case; the base's is not inherited.
  target.fragment = reference.fragment;
  if (!reference.scheme.empty()) {
    target = reference;
    target.path = removeDotSegments(reference.path);
    return target;
  }
  target.scheme = base.scheme;
  if (reference.host.has_value()) {
    target.userinfo = reference.userinfo;
    target.host = reference.host;
    target.port = reference.port;
    target.path = removeDotSegments(reference.path);
    target.query = reference.query;
    return target;
  }
  target.userinfo = base.userinfo;
  target.host = base.host;
  target.port = base.port;
  // An empty path means the same document: the base's path is kept as it is, and its query too
  // unless the reference has one, even an empty one.
  if (reference.path.empty()) {
    target.path = base.path;
    target.query = reference.query.has_value() ? reference.query : base.query;
  } else {
    target.path = removeDotSegments(
        reference.path.starts_with('/') ? reference.path : mergePaths(base, reference.path));
    target.query = reference.query;
  }
  return target;
}

std::string Url::hostPort() const {
  if (!host.has_value()) return "";
  return port.has_value() ? *host + ":" + *port : *host;
}

std::string Url::toString() const {
  std::string out;
  if (!scheme.empty()) out += scheme + ":";
  if (host.has_value()) {
    out += "//";
    if (userinfo.has_value()) out += *userinfo + "@";
    out += hostPort();
  }
  out += escapeComponent(path, /*inPath=*/true);
  if (query.has_value()) out += "?" + escapeComponent(*query, /*inPath=*/false);
  if (fragment.has_value()) out += "#" + escapeComponent(*fragment, /*inPath=*/false);
  return out;
}

Result<Url> parseUrl(std::string_view text) {
  // The cast matters where char is signed: bytes from 0x80 up would be negative and count as
  // control characters.
  if (std::any_of(text.begin(), text.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
    return makeError("The URL holds a control character.");
  }
  if (!validEscapes(text)) return makeError("The URL holds a malformed percent escape.");

  Url url;
  std::string_view rest = text;
  // The fragment is cut before the query, because a "?" after the "#" belongs to the fragment.
  // With both gone, their colons and slashes can't mislead the scheme and authority steps below.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (const auto question = rest.find('?'); question != std::string_view::npos) {
    url.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }

  // A scheme is everything before the first ":" when no "/" comes earlier.
  const auto colon = rest.find(':');
  if (colon != std::string_view::npos && colon < rest.find('/')) {
    const std::string_view scheme = rest.substr(0, colon);
    const bool valid =
        !scheme.empty() && isAsciiLetter(scheme.front()) &&
        std::all_of(scheme.begin(), scheme.end(), [](char c) {
          return isAsciiLetter(c) || isAsciiDigit(c) || c == '+' || c == '-' || c == '.';
        });
    if (!valid) return makeError("The URL's scheme is not valid.");
    url.scheme = lowerAscii(scheme);
    rest.remove_prefix(colon + 1);
  }

  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    // Without a further slash the authority is all that remains, and the path ends up empty.
    const auto end = rest.find('/');
    RETURN_IF_ERROR(parseAuthority(rest.substr(0, end), url));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  url.path = std::string(rest);
  return url;
}

Result<std::string> percentDecode(std::string_view text) {
  // This check keeps the two look-ahead reads below in range and their digit values non-negative.
  // "%2F" becomes 2 * 16 + 15 = 47, a "/".
  if (!validEscapes(text)) return makeError("The text holds a malformed percent escape.");
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      out += static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string escapeQueryComponent(std::string_view text) {
  // Here "%" is escaped as well, since the input is plain text: "a b%" becomes "a%20b%25".
  return percentEncode(text, isUnreserved);
}
