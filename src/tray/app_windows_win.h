#pragma once

// The app windows this program opened: the browser processes it started and their windows
// that show the page. Used on the tray's window thread; nothing here waits or blocks.

#include <windows.h>

#include <optional>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "tray/tracked_browsers.h"

class AppWindows {
 public:
  // Counts `process` among this program's browsers until it ends; none, or one without an
  // id, is ignored.
  void track(std::optional<Process> process) { m_browsers.track(std::move(process)); }

  // The visible top-level browser windows of our running browsers whose title starts with
  // the page's, front first. Forgets the browsers that have ended.
  std::vector<HWND> visible();

  // Asks each window visible() finds to close; does not wait for them.
  void closeAll();

  // How many browsers are counted as running (ended ones go at the next visible()).
  std::size_t trackedCount() const { return m_browsers.size(); }

 private:
  TrackedBrowsers m_browsers;
};
