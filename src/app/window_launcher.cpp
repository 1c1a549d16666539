/*
 * Tries the installed browsers in order and stops at the first that starts, so at most one window
 * process is returned.
 */
#include "app/window_launcher.h"

#include "platform/paths.h"

// A profile folder of its own keeps this browser apart from one the user already runs, which would
// otherwise take over the window.
std::vector<std::string> browserArguments(const std::string& pageUrl, const std::string& dataDir) {
  return {
      "--app=" + pageUrl,      "--user-data-dir=" + joinPath(dataDir, {"Browser"}),
      "--no-first-run",        "--no-default-browser-check",
      "--disable-sync",        "--disable-backgrounding-occluded-windows",
      "--window-size=420,720",
  };
}

std::optional<Process> launchWindow(const std::string& pageUrl, const std::string& dataDir,
                                    const UrlOpener& fallback) {
  const std::vector<std::string> args = browserArguments(pageUrl, dataDir);
  for (const std::string& candidate : browserCandidates()) {
    if (!pathExists(candidate)) continue;
    if (auto process = startProcess(candidate, args); process.has_value()) {
      return std::move(*process);
    }
  }
  (void)fallback(pageUrl);
  return std::nullopt;
}
