#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

// The value of environment variable `name`; none when it is unset.
std::optional<std::string> getEnv(const std::string& name);

// `base` and each part joined with the platform's path separator.
std::string joinPath(std::string_view base, std::initializer_list<std::string_view> parts);

// True when the file system can report on `path` (it exists, whatever it is).
bool pathExists(const std::string& path);

// The per-user cache folder (Windows: %LOCALAPPDATA%; elsewhere $XDG_CACHE_HOME or
// ~/.cache); none when it can't be determined or is empty.
std::optional<std::string> userCacheDir();

// The system's folder for temporary files.
std::string tempDir();
