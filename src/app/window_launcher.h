#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/process.h"

// Paths of the Chromium browsers that may show the app window, in the order they are
// tried (Windows: Edge, then Chrome, under the program folders; elsewhere: found on PATH).
std::vector<std::string> browserCandidates();

// The command-line arguments the app window's browser gets, in order.
std::vector<std::string> browserArguments(const std::string& pageUrl, const std::string& dataDir);

// Hands `url` to the system's default handler for it (Windows: rundll32's
// FileProtocolHandler; elsewhere: xdg-open). Does not wait for it.
Status openExternal(const std::string& url);

// Where a URL goes when no browser candidate starts.
using UrlOpener = std::function<Status(const std::string& url)>;

// Opens the page in an app window of the first browser candidate that starts, and returns
// its process. When none starts, hands the URL to `fallback` (the system's default browser
// unless a test gives another) and returns none. Never fails.
std::optional<Process> launchWindow(const std::string& pageUrl, const std::string& dataDir,
                                    const UrlOpener& fallback = openExternal);
