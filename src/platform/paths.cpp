/*
 * A path exists here even when it is a symbolic link whose target is missing, since links aren't
 * followed.
 */
#include "platform/paths.h"

#include <filesystem>
#include <system_error>

bool pathExists(const std::string& path) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(std::filesystem::u8path(path), error);
  return !error && std::filesystem::exists(status);
}
