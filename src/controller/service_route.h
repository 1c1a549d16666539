#pragma once

#include <string>
#include <string_view>

#include "controller/api_error.h"

// Resolves `route` (a path on the service with an optional query) against the service
// `origin`, and allows it only when it stays on that origin under the timer route prefix,
// or is one of the five sign-in routes. Anything else is refused with "Unsupported
// connection request.": a scheme or host of its own, "//", "..", or a backslash anywhere.
ApiResult<std::string> resolveRoute(std::string_view origin, std::string_view route);
