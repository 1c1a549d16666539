#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

// The whole content of the file at `path`.
Result<std::string> readWholeFile(const std::string& path);

// Creates folder `path` and any missing parents, readable by the owner only (0700 where the
// platform applies such modes). Where it does, an existing folder `path` must belong to the
// current user (else an error sentence naming it) and is narrowed to 0700 when others have
// any access; existing parents are left as they are.
Status createPrivateDirectories(const std::string& path);

// Writes `data` to a new file at `path` (owner read and write only, 0600) and flushes it to
// the disk before returning. On POSIX a file or symbolic link already at `path` is removed
// first, never written through.
Status writePrivateFile(const std::string& path, std::string_view data);

// Renames `from` to `to`, replacing `to` in one step (never leaving it half written), and
// flushes the change to the disk.
Status replaceFile(const std::string& from, const std::string& to);

// Removes the file at `path`; removing a file that is not there succeeds.
Status removeFile(const std::string& path);
