/*
 * Removes a file through std::filesystem, turning its error code into a Status without exceptions.
 */
#include "platform/files.h"

#include <filesystem>
#include <system_error>

Status removeFile(const std::string& path) {
  std::error_code error;
  std::filesystem::remove(std::filesystem::u8path(path), error);
  if (error) return makeError(error.message(), error.value());
  return {};
}
