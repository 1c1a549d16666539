/*
 * Keeps the Process of each browser started for an app window. An ended one stays listed until
 * forgetEnded() runs, so contains(), ids() and size() may still count it.
 */
#include "tray/tracked_browsers.h"

#include <algorithm>

void TrackedBrowsers::track(std::optional<Process> process) {
  if (!process.has_value() || process->id() == 0) return;
  m_browsers.push_back(std::move(*process));
}

void TrackedBrowsers::forgetEnded() {
  std::erase_if(m_browsers, [](Process& process) { return !process.running(); });
}

bool TrackedBrowsers::contains(std::uint32_t processId) const {
  return std::ranges::any_of(
      m_browsers, [processId](const Process& process) { return process.id() == processId; });
}

std::vector<std::uint32_t> TrackedBrowsers::ids() const {
  std::vector<std::uint32_t> ids;
  for (const Process& process : m_browsers) ids.push_back(process.id());
  return ids;
}

void TrackedBrowsers::terminateAll() {
  // Ended ones are dropped first, so that only browsers still running are asked.
  forgetEnded();
  for (Process& process : m_browsers) process.terminate();
}
