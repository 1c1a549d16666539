/*
 * Moves the sign-in between memory and its protected file. Saving goes from record to JSON,
 * protected bytes, temporary file and rename; reading goes back from the file to a record and
 * accepts it only with a valid token. The plain text in between holds that token, so both
 * directions wipe it once it has been used.
 */
#include "controller/connection_store.h"

#include "common/json_record.h"
#include "controller/api_token.h"
#include "platform/files.h"
#include "platform/protect.h"
#include "platform/wipe.h"

namespace {

constexpr const char* kUnreadableNotice =
    "Your saved sign-in could not be read on this computer. Sign in again.";
constexpr const char* kCouldNotRemove = "Could not remove your saved sign-in from this computer.";

std::string folderOf(const std::string& path) {
  // Both kinds of slash count as separators; a bare "connection.dat" gives ".", the current
  // folder.
  const auto separator = path.find_last_of("/\\");
  return separator == std::string::npos ? std::string(".") : path.substr(0, separator);
}

std::unexpected<ApiError> platformError(const Error& error) { return apiError(error.message); }

}  // namespace

ConnectionStore::ConnectionStore(std::string path) : m_path(std::move(path)) {}

std::optional<StoredConnection> ConnectionStore::readConnection() {
  const auto bytes = readWholeFile(m_path);
  // A file that cannot be read at all, as before the first sign-in, is neither deleted nor noted;
  // only bytes that were read and proved unusable are.
  if (!bytes.has_value()) return std::nullopt;
  std::optional<StoredConnection> connection;
  if (auto plain = unprotectBytes(*bytes); plain.has_value()) {
    if (auto decoded = decodeRecordText<StoredConnection>(*plain);
        decoded.has_value() && validToken(decoded->Token)) {
      connection = std::move(*decoded);
    }
    // Runs whether or not decoding worked, since damaged text may still contain the token.
    wipe(*plain);
  }
  if (!connection.has_value()) {
    (void)removeFile(m_path);
    m_notice = kUnreadableNotice;
  }
  return connection;
}

ApiResult<void> ConnectionStore::saveConnection(const StoredConnection& connection) {
  if (auto made = createPrivateDirectories(folderOf(m_path)); !made.has_value()) {
    return platformError(made.error());
  }
  std::string plain = recordJson(connection);
  const auto sealed = protectBytes(plain);
  // Comes before the check of `sealed`, so the plain text is wiped when protection fails too.
  wipe(plain);
  if (!sealed.has_value()) return apiError(kSignInProtectionFailed);
  // In the same folder as the target, so the rename does not have to cross volumes.
  const std::string temp = m_path + ".tmp";
  if (auto written = writePrivateFile(temp, *sealed); !written.has_value()) {
    return platformError(written.error());
  }
  if (auto replaced = replaceFile(temp, m_path); !replaced.has_value()) {
    return platformError(replaced.error());
  }
  return {};
}

ApiResult<void> ConnectionStore::removeConnection() {
  if (!removeFile(m_path).has_value()) return apiError(kCouldNotRemove);
  return {};
}
