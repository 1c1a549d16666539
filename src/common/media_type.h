#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

// Reads a Content-Type value ("application/json; charset=utf-8") and returns its type and
// subtype in lower case ("application/json"). Parameters are checked for form and then
// ignored. Fails on a missing subtype, characters outside tokens, or malformed parameters.
Result<std::string> parseMediaType(std::string_view value);
