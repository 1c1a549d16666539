#pragma once

// The browser processes this program started for its app windows, each until it is seen to
// have ended. Only these are ever focused or closed: never another window of the same title.
// Used on the tray's thread only; nothing here waits.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/process.h"

class TrackedBrowsers {
 public:
  // Counts `process` until it ends; none, or one without an id (it never started), is ignored.
  void track(std::optional<Process> process);

  // Drops the browsers that have ended. Holding each one's process until then also keeps its
  // id from going to another process meanwhile.
  void forgetEnded();

  bool contains(std::uint32_t processId) const;
  std::vector<std::uint32_t> ids() const;
  std::size_t size() const { return m_browsers.size(); }

  // Asks every browser still running to end; does not wait for them.
  void terminateAll();

 private:
  std::vector<Process> m_browsers;
};
