// The Controller's connection store: connection.dat, protected for the current user.
#include "common/json_record.h"
#include "controller/api_token.h"
#include "controller/controller.h"
#include "platform/files.h"
#include "platform/protect.h"
#include "platform/wipe.h"

namespace {

constexpr const char* kUnreadableNotice =
    "Your saved sign-in could not be read on this computer. Sign in again.";

std::string folderOf(const std::string& path) {
  const auto separator = path.find_last_of("/\\");
  return separator == std::string::npos ? std::string(".") : path.substr(0, separator);
}

std::unexpected<ApiError> platformError(const Error& error) { return apiError(error.message); }

}  // namespace

std::optional<StoredConnection> Controller::readConnection() {
  const auto bytes = readWholeFile(m_storePath);
  if (!bytes.has_value()) return std::nullopt;
  std::optional<StoredConnection> connection;
  if (auto plain = unprotectBytes(*bytes); plain.has_value()) {
    if (auto decoded = decodeRecordText<StoredConnection>(*plain);
        decoded.has_value() && validToken(decoded->Token)) {
      connection = std::move(*decoded);
    }
    wipe(*plain);
  }
  if (!connection.has_value()) {
    (void)removeFile(m_storePath);
    m_notice = kUnreadableNotice;
  }
  return connection;
}

ApiResult<void> Controller::saveConnection(const StoredConnection& connection) {
  if (auto made = createPrivateDirectories(folderOf(m_storePath)); !made.has_value()) {
    return platformError(made.error());
  }
  std::string plain = writeJson(encodeRecord(connection));
  const auto sealed = protectBytes(plain);
  wipe(plain);
  if (!sealed.has_value()) return apiError(kSignInProtectionFailed);
  const std::string temp = m_storePath + ".tmp";
  if (auto written = writePrivateFile(temp, *sealed); !written.has_value()) {
    return platformError(written.error());
  }
  if (auto replaced = replaceFile(temp, m_storePath); !replaced.has_value()) {
    return platformError(replaced.error());
  }
  return {};
}

void Controller::signOutLocked(const std::string& notice) {
  (void)removeFile(m_storePath);
  m_accounts.clear();
  m_signIn = SignInState{.Step = "email"};
  m_notice = notice;
  recordSignedOut();
}
