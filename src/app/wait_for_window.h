#pragma once

#include <functional>

#include "common/clock.h"
#include "server/page_liveness.h"

// Returns when the app window is judged gone, for a run without a tray icon.
// `waitForFirstWindow` blocks until the first window's browser process ends (empty when
// there is none); if that takes 10 s or more, the window is gone with it. Otherwise the
// page's signs of life (`page`) decide: gone 15 s after a closing notice, or 300 s after
// the last action (or after the start, when there was none). It wakes when one of those
// moments comes, and at least every 5 s, so a notice that arrives meanwhile still counts
// from its own moment; an idle program wakes 12 times a minute.
void waitForWindow(const std::function<void()>& waitForFirstWindow, const PageLiveness& page,
                   Clock& clock);
