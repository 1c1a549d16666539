#pragma once

// The app windows on an X11 desktop (XWayland included): found through the window manager's
// EWMH client list, brought forward through _NET_ACTIVE_WINDOW. Each call connects to the
// display and lets go of it before returning, so an idle program holds no X connection.

#include <cstdint>
#include <span>
#include <string>

// Asks the window manager to activate (and so restore, when minimised) the front-most managed
// top-level window that belongs to one of `processIds` and whose title begins with "Velkora
// Time Tracker". Whose a window is, the X server says (its X Resource extension names the
// local process that connected the client which made the window), never the window's own
// _NET_WM_PID, which any client may set. False when no X display can be reached (`display`
// "" means $DISPLAY), when the server cannot name a window's process (no such extension, a
// client over the network) or no window qualifies; true once the request has been sent.
bool raiseAppWindow(std::span<const std::uint32_t> processIds, const std::string& display = "");
