#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "common/json_reader.h"
#include "common/result.h"

// The one JSON value type. Objects keep their members in insertion order, which is how
// records (types with a declared member order) are written.
using Json = nlohmann::ordered_json;

// A map-shaped object: whatever order it is built in, it is written in sorted key order.
// Converting a JsonMap to Json keeps that sorted order, so nesting maps in maps (or
// records in maps) keeps every level right.
using JsonMap = std::map<std::string, Json>;

// `map` as a Json object in the same (sorted) order, its members moved rather than copied.
Json toJson(JsonMap&& map);

// Appends JSON text to a string as it is made, compactly: no spaces, "<", ">" and "&" inside
// strings as \u003c, \u003e and \u0026, invalid UTF-8 replaced by U+FFFD. The caller writes
// a well-formed sequence (a name before each member's value); the writer puts the commas and
// colons between.
class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : m_out(out) {}

  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  // The next member's name; its value follows.
  void name(std::string_view name);

  void null();
  void value(std::string_view text);
  void value(const char* text) { value(std::string_view(text)); }
  void value(bool value);
  void value(std::int64_t number);
  void value(std::uint64_t number);
  void value(const Json& json);

 private:
  void separate();

  std::string& m_out;
  bool m_comma = false;  // a value came last, so the next one needs a comma
};

// Writes `value` compactly: no spaces, "<", ">" and "&" inside strings as \u003c, \u003e
// and \u0026, invalid UTF-8 replaced by U+FFFD. No line feed is added.
std::string writeJson(const Json& value);

// writeJson plus the one line feed that every answer of the local server ends with.
std::string writeJsonLine(const Json& value);

// Reads the first complete JSON value of `text` (as JsonReader reads it); whatever follows
// it is ignored. Fails on empty text, malformed JSON, invalid UTF-8 and a value cut off by
// the end. A repeated member name keeps its first place and takes its last value.
Result<Json> readFirstJson(std::string_view text);

// readFirstJson for text that must be one JSON value and nothing else but whitespace.
Result<Json> readJson(std::string_view text);

// Whether `text` is one well-formed JSON value and nothing else but whitespace, as readJson
// reads it, without building it.
bool isJson(std::string_view text);

// Reads from `in` the value whose first token is `first` into `out`. False when the text is
// malformed.
bool readJsonValue(JsonReader& in, JsonReader::Token first, Json& out);
