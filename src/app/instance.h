#pragma once

#include <functional>
#include <string>

// Hand-off to an instance that is already running: a running instance records its page URL
// and id in instance.dat (protected for the current user); a later start asks that page's
// probe whether the same instance still answers there.

// True when a running instance was found and `launch` has been called with its page URL
// (exactly as saved). False, silently, on every failure: then start normally.
bool reuseRunningInstance(const std::string& dataDir,
                          const std::function<void(const std::string& url)>& launch);

// Records this instance (page URL and instance id) for later starts. Reports nothing.
void writeInstance(const std::string& dataDir, const std::string& pageUrl,
                   const std::string& instance);
