#pragma once

#include <optional>
#include <string>
#include <string_view>

// Decides whether a link from the page may be opened in the user's browser: only an https
// URL of at most 2,048 bytes on exactly `serviceHost` (no port, no user information).
// Returns the URL in normal form when accepted, none when not.
std::optional<std::string> externalUrl(std::string_view text, std::string_view serviceHost);
