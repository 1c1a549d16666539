#pragma once

// The app windows on an X11 desktop (XWayland included): found through the window manager's
// EWMH client list, brought forward through _NET_ACTIVE_WINDOW. Each call connects to the
// display and lets go of it before returning, so an idle program holds no X connection.

#include <cstdint>
#include <span>
#include <string>

// Asks the window manager to activate (and so restore, when minimised) the front-most managed
// top-level window that belongs to one of `processIds` (its _NET_WM_PID) and whose title
// begins with "Velkora Time Tracker". False when no X display can be reached (`display` ""
// means $DISPLAY) or no window qualifies; true once the request has been sent.
bool raiseAppWindow(std::span<const std::uint32_t> processIds, const std::string& display = "");
