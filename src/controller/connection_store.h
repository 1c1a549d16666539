#pragma once

#include <optional>
#include <string>

#include "controller/api_error.h"
#include "controller/stored_connection.h"

// connection.dat: the sign-in and the waiting timer command, protected for the current user,
// and the one-shot notice the page shows when the file could not be read or was removed.
// Not thread-safe: its owner serialises every call.
class ConnectionStore {
 public:
  // `path` is the full path of connection.dat.
  explicit ConnectionStore(std::string path);

  // The stored connection, or none when there is no usable one. An unreadable file (another
  // user's, damaged, without a token or with one that fails validToken) is deleted and
  // leaves a notice.
  std::optional<StoredConnection> readConnection();

  // Saves `connection` through a temporary file renamed over the old one, so a failed save
  // leaves the previous file as it was.
  ApiResult<void> saveConnection(const StoredConnection& connection);

  // Deletes the file; an error with a sentence for the user when it is still there.
  ApiResult<void> removeConnection();

  // Leaves `notice` for the page, replacing any before it.
  void setNotice(std::string notice) { m_notice = std::move(notice); }
  // Returns the notice for the page and empties it.
  std::string takeNotice() { return std::exchange(m_notice, std::string()); }

  const std::string& path() const { return m_path; }

 private:
  const std::string m_path;
  std::string m_notice;
};
