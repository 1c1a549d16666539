/*
 * Finds folders from environment variables and joins paths with "/". An unset variable and an
 * empty one stay distinct in getEnv; the folder lookups treat both as unusable.
 */
#include <cstdlib>

#include "platform/paths.h"

std::optional<std::string> getEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string joinPath(std::string_view base, std::initializer_list<std::string_view> parts) {
  std::string out(base);
  for (const std::string_view part : parts) {
    // "/" and "tmp" give "/tmp", and an empty base adds no leading separator.
    if (!out.empty() && out.back() != '/') out += '/';
    out += part;
  }
  return out;
}

std::optional<std::string> userCacheDir() {
  // A relative value is passed over and HOME is tried.
  if (auto xdg = getEnv("XDG_CACHE_HOME"); xdg.has_value() && xdg->starts_with('/')) return xdg;
  if (auto home = getEnv("HOME"); home.has_value() && !home->empty()) {
    return joinPath(*home, {".cache"});
  }
  return std::nullopt;
}

std::string tempDir() {
  auto dir = getEnv("TMPDIR");
  return dir.has_value() && !dir->empty() ? *dir : std::string("/tmp");
}
