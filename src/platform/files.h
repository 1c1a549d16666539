#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

// The whole content of the file at `path`.
Result<std::string> readWholeFile(const std::string& path);

// Creates folder `path` and any missing parents, readable by the owner only (0700 where the
// platform applies such modes). Succeeds when it exists already.
Status createPrivateDirectories(const std::string& path);

// Creates or truncates the file at `path` (owner read and write only, 0600), writes `data`
// and flushes it to the disk before returning.
Status writePrivateFile(const std::string& path, std::string_view data);

// Renames `from` to `to`, replacing `to` in one step (never leaving it half written).
Status replaceFile(const std::string& from, const std::string& to);

// Removes the file at `path`; removing a file that is not there succeeds.
Status removeFile(const std::string& path);
