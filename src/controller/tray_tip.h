#pragma once

#include <string>

#include "common/rfc3339.h"
#include "controller/timer_status.h"

// The tooltip of the notification-area icon for a snapshot (none before the first) at `now`:
// "Velkora Time Tracker", or that with ": " and the state, or with the running timer's label
// and elapsed hours and minutes. At most 127 UTF-16 units.
std::string trayTip(const TimerStatus* status, TimePoint now);
