#include "common/json.h"

std::string writeJson(const Json& value) {
  const std::string raw = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  // Outside strings compact JSON never holds these three bytes, so escaping every one of
  // them escapes exactly the ones inside strings.
  std::string out;
  out.reserve(raw.size());
  for (const char c : raw) {
    switch (c) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string writeJsonLine(const Json& value) { return writeJson(value) + '\n'; }

Result<Json> readFirstJson(std::string_view text) {
  Json result;
  nlohmann::detail::json_sax_dom_parser<Json> builder(result, /*allow_exceptions_=*/false);
  bool ok = false;
  try {
    // strict = false stops after the first value instead of demanding the end of input.
    ok = Json::sax_parse(text, &builder, Json::input_format_t::json, /*strict=*/false);
  } catch (const Json::exception&) {
    ok = false;
  }
  if (!ok || builder.is_errored()) return makeError("The text is not valid JSON.");
  return result;
}
