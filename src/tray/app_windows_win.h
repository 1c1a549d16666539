#pragma once

// The app windows this program opened: the windows of the browsers it started that show the
// page. Used on the tray's window thread; nothing here waits or blocks.

#include <windows.h>

#include <vector>

#include "tray/tracked_browsers.h"

// The visible top-level browser windows of `browsers` whose title starts with the page's,
// front first. Forgets the browsers that have ended.
std::vector<HWND> appWindows(TrackedBrowsers& browsers);

// Asks each window appWindows() finds to close; does not wait for them.
void closeAppWindows(TrackedBrowsers& browsers);
