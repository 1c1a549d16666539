/*
 * Finds and replaces header fields by scanning the ordered list, comparing names without regard to
 * ASCII case.
 */
#include "server/http_message.h"

#include <algorithm>

#include "common/text.h"

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes must match first: std::equal reads as many characters of `b` as `a` has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lowerAscii(x) == lowerAscii(y);
         });
}

}  // namespace

std::optional<std::string_view> findHeader(const HttpHeaders& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoringCase(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

std::optional<std::string_view> HttpRequest::header(std::string_view name) const {
  return findHeader(headers, name);
}

std::optional<std::string_view> HttpRequest::soleHeader(std::string_view name) const {
  std::optional<std::string_view> found;
  for (const auto& [key, value] : headers) {
    if (!equalsIgnoringCase(key, name)) continue;
    // A second copy gives none even when both values are the same.
    if (found.has_value()) return std::nullopt;
    found = value;
  }
  return found;
}

std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
  return findHeader(headers, name);
}

void HttpResponse::setHeader(std::string_view name, std::string_view value) {
  // Erasing comes first, so `name` and `value` must not point into these headers; the new field
  // goes to the end of the list.
  std::erase_if(headers, [&](const auto& field) { return equalsIgnoringCase(field.first, name); });
  headers.emplace_back(name, value);
}
