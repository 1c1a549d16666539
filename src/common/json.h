#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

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

// Writes `value` compactly: no spaces, "<", ">" and "&" inside strings as \u003c, \u003e
// and \u0026, invalid UTF-8 replaced by U+FFFD. No line feed is added.
std::string writeJson(const Json& value);

// writeJson plus the one line feed that every answer of the local server ends with.
std::string writeJsonLine(const Json& value);

// Reads the first complete JSON value of `text`; whatever follows it is ignored.
// Fails on empty text, malformed JSON, invalid UTF-8 and a value cut off by the end. An
// escaped lone surrogate ("\ud800" without its low half, or a low half alone) reads as
// U+FFFD, as invalid UTF-8 is written.
Result<Json> readFirstJson(std::string_view text);

// readFirstJson for text that must be one JSON value and nothing else but whitespace.
Result<Json> readJson(std::string_view text);
