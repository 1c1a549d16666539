#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

// A URL or relative reference split into its generic components. Every component is kept
// as written (percent escapes included) except the scheme, which is lower-cased.
struct Url {
  std::string scheme;                   // "" for a relative reference
  std::optional<std::string> userinfo;  // present when the authority holds an "@"
  std::optional<std::string> host;      // present when there is an authority; no port
  std::optional<std::string> port;      // digits after the host's ":" (may be empty)
  std::string path;
  std::optional<std::string> query;     // without the "?"
  std::optional<std::string> fragment;  // without the "#"

  // Host and port as they stood in the authority ("127.0.0.1:8080"); "" without one.
  std::string hostPort() const;

  // The URL in normal form: lower-case scheme, and bytes that may not stand in a URL
  // (spaces, quotes, non-ASCII bytes...) percent-encoded in path, query and fragment.
  std::string toString() const;
};

// Parses an absolute URL or a relative reference. Fails on control characters, malformed
// percent escapes, a malformed authority or a colon in a relative reference's first segment.
Result<Url> parseUrl(std::string_view text);

// Resolves `reference` against the absolute URL `base` (RFC 3986, section 5.2).
Url resolveReference(const Url& base, const Url& reference);

// `text` escaped to stand as one value in a query: letters, digits, "-", "_", "." and "~"
// stay, every other byte (a space too: never "+") becomes "%" and two uppercase hex digits.
std::string escapeQueryComponent(std::string_view text);

// Decodes every %XX in `text`; fails when a "%" is not followed by two hex digits.
Result<std::string> percentDecode(std::string_view text);
