#pragma once

#include <string>
#include <string_view>

// True for text shaped like an email address, counting bytes: at most 254 of them, an "@"
// that is not the first, at least three bytes after it with a "." among them, and no space,
// tab, carriage return or line feed.
bool validEmail(std::string_view text);

// `text` with every character dropped that is not an ASCII digit ("٣" and other scripts'
// digits too).
std::string digitsOnly(std::string_view text);
