#pragma once

#include <optional>

// Windows only. What the test binary does instead of running tests when the environment
// asks for it:
// - VELKORA_STAND_IN_WINDOW=<title>: stands in for an app window: shows a top-level window
//   of the browser's class ("Chrome_WidgetWin_1") with that title and exits 0 once it is
//   closed;
// - VELKORA_CLOSE_WINDOW_CLASS=<class>: posts WM_CLOSE to the first top-level window of
//   that class; exits 0 when there was one, else 1.
// None when neither is set.
std::optional<int> runWindowTool();

// Creates a visible top-level window of the browser's class with `title`, owned by the
// calling thread.
void* makeBrowserLikeWindow(const wchar_t* title);
