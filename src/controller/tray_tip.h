#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/rfc3339.h"
#include "controller/timer_status.h"

// The tooltip of the notification-area icon for a snapshot (none before the first) at `now`:
// "Velkora Time Tracker", or that with ": " and the state, or with the running timer's label
// and elapsed hours and minutes. At most 127 UTF-16 units.
std::string trayTip(const TimerStatus* status, TimePoint now);

// `text` cut to at most `limit` UTF-16 units: unchanged when it fits, else the characters
// before the one that would reach the limit, and "…". A character outside the Basic
// Multilingual Plane counts 2; every other one counts 1, and so does each maximal subpart of
// broken UTF-8, which toWide turns into one U+FFFD (common/text.h).
std::string clipUtf16(std::string_view text, std::size_t limit);
