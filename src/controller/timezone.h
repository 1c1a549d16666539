#pragma once

#include <string_view>

// Whether `text` has the accepted form of an IANA time-zone name ("Europe/London",
// "Etc/GMT+5"): 1 to 64 ASCII characters, the first a letter, the others letters, digits,
// "_", "+", "-" or "/" (^[A-Za-z][A-Za-z0-9_+\-/]{0,63}$).
bool isTimezoneName(std::string_view text);
