#pragma once

#include <string_view>

// True when `token` can be sent as a bearer token: not empty, and without any control
// character (U+0000 to U+001F, U+007F), which could cut the Authorization header short or
// start a header of its own. Every path that brings a token in checks it with this.
bool validToken(std::string_view token);
