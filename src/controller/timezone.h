#pragma once

#include <string_view>

// The accepted form of an IANA time-zone name ("Europe/London", "Etc/GMT+5"): the whole
// text is 1 to 64 ASCII characters, the first a letter, the others letters, digits, "_",
// "+", "-" or "/" (^[A-Za-z][A-Za-z0-9_+\-/]{0,63}$).
struct TimezonePattern {
  bool matches(std::string_view text) const;
};

inline constexpr TimezonePattern timezonePattern{};
