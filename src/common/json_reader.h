#pragma once

// A strict pull reader for JSON text: each next() reads one token and checks it against the
// grammar, so a caller reads straight into its own types without a tree in between, and skips
// what it does not want without building it.
//
// What it accepts is what the program has always accepted: one JSON value, an optional UTF-8
// byte order mark before it, white space around it; a NUL byte where a token would start ends
// the text. Strings must be well-formed UTF-8 without raw control characters; an escaped
// lone surrogate ("\ud800" without its low half, or a low half alone) reads as U+FFFD. A
// number whose value is too large for a double is malformed. Nesting has no limit and
// costs one bit of memory a level.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Whether the rest of the text after the first value is looked at.
enum class Trailing { kIgnored, kRefused };

class JsonReader {
 public:
  enum class Token {
    kNull,
    kTrue,
    kFalse,
    kNumber,
    kString,
    kName,  // an object member's name; its value is the next token
    kBeginObject,
    kEndObject,
    kBeginArray,
    kEndArray,
    kEnd,    // the value is complete
    kError,  // the text is malformed; every later call gives kError too
  };

  explicit JsonReader(std::string_view text);

  Token next();

  // After kString or kName: the text, unescaped. The view lasts until the next call.
  std::string_view text();
  // After kString or kName: the text, unescaped, replacing `out`'s contents. Sized once, so a
  // large string is never grown and copied.
  void assignText(std::string& out) const;
  // After kString or kName: the length of the text as written, escapes and all; never less
  // than the unescaped text's.
  std::size_t writtenTextSize() const { return m_tokenEnd - m_tokenStart; }
  // After kString or kName: whether the text holds escapes, which text() then unescapes into a
  // buffer of the reader's own.
  bool textIsEscaped() const { return m_escaped; }

  // After kNumber: its value, when it is written as an integer (no fraction, no exponent) that
  // fits in a signed 64-bit integer.
  std::optional<std::int64_t> int64() const;
  // After kNumber: as int64, for a non-negative integer that fits in 64 bits unsigned.
  std::optional<std::uint64_t> uint64() const;
  // After kNumber: its value as a double.
  double number() const;

  // After kBeginArray: how many items the list holds, looked ahead without moving the reader;
  // when the list is malformed, a guess. `end`, when given, gets the offset just past the
  // list's closing bracket (the text's length when there is none).
  std::size_t countItems(std::size_t* end = nullptr) const;

  // Where the reader is in the text: the offset just past the last token read.
  std::size_t offset() const { return m_at; }

  // Skips the rest of the value whose first token was `first` (a whole object or list when
  // `first` begins one). False when the text is malformed.
  bool skip(Token first);

  // After kEnd: whether the rest of the text is only white space (or starts with a NUL).
  bool atEndOfText();

  bool failed() const { return m_failed; }
  // Gives up on the text: every later call gives kError, as after malformed text.
  void abandon() { m_failed = true; }

 private:
  enum class Expect { kValue, kFirstName, kName, kFirstItem, kItem, kDone };

  Token fail();
  Token value();
  Token closeContainer(char kind);
  Token afterValue(Token token);
  bool lexString();
  bool lexNumber();
  void skipSpace();

  std::string_view m_text;
  std::size_t m_at = 0;
  bool m_failed = false;
  Expect m_expect = Expect::kValue;
  std::vector<bool> m_open;  // the containers open around the reader, true for an object
  // The last string or number token: where its text lies (inside the quotes for a string),
  // and for a string whether it holds escapes; for a number whether it is an integer.
  std::size_t m_tokenStart = 0;
  std::size_t m_tokenEnd = 0;
  bool m_escaped = false;
  bool m_integer = false;
  std::string m_scratch;
};
