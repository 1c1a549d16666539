#pragma once

#include <functional>
#include <string>

// Hand-off to an instance that is already running. The running instance is not looked
// for yet: reuseRunningInstance always returns false (start normally) and writeInstance
// records nothing, so every start runs its own server.

// True when a running instance was found and `launch` has been called with its page URL.
bool reuseRunningInstance(const std::string& dataDir,
                          const std::function<void(const std::string& url)>& launch);

// Records this instance (page URL and instance id) for later starts. Reports nothing.
void writeInstance(const std::string& dataDir, const std::string& pageUrl,
                   const std::string& instance);
