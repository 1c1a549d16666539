#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"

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
HWND makeBrowserLikeWindow(const wchar_t* title);

// The top-level windows of the browser's class that belong to one of `processIds`, shown or
// hidden, front first.
std::vector<HWND> browserLikeWindowsOf(const std::vector<std::uint32_t>& processIds);

// Handles the messages queued for this thread's windows. A WM_QUIT is left in the queue.
void pumpMessages();

// Takes a WM_QUIT from this thread's queue; false when there is none.
bool takeQuitMessage();

// waitUntil, handling this thread's messages between checks.
bool waitPumping(const std::function<bool()>& condition);

// Stand-in app windows a test starts: each a process of the test binary that shows one
// window of the browser's class until it is closed. Every one still running is closed, and
// waited for, when this goes.
class StandInWindows {
 public:
  StandInWindows() = default;
  ~StandInWindows();
  StandInWindows(const StandInWindows&) = delete;
  StandInWindows& operator=(const StandInWindows&) = delete;

  // Starts one titled `title`; none when it can't be started.
  std::optional<Process> start(const std::string& title);
  // Their windows, shown or hidden, front first.
  std::vector<HWND> windows() const { return browserLikeWindowsOf(m_ids); }
  // The windows of the one with process id `id`.
  std::vector<HWND> windowsOf(std::uint32_t id) const { return browserLikeWindowsOf({id}); }
  // Waits, handling this thread's messages, until the one with process id `id` has shown its
  // window, and returns it; nullptr if it never does. A window is listed from the moment it
  // is made, before its process shows it, and hiding it before then does not last.
  HWND waitForShownWindow(std::uint32_t id) const;
  // How many were started.
  std::size_t started() const { return m_ids.size(); }

 private:
  std::vector<std::uint32_t> m_ids;
  std::vector<HANDLE> m_handles;  // to see each one end, whoever holds its Process
};
