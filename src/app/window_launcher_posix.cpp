#include <unistd.h>

#include <sstream>

#include "app/window_launcher.h"
#include "platform/paths.h"

namespace {

// The first file named `name` in the folders of PATH; none when there is none.
std::optional<std::string> findOnPath(const std::string& name) {
  std::stringstream folders(getEnv("PATH").value_or(""));
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (!folder.starts_with('/')) continue;  // never the working folder
    std::string path = joinPath(folder, {name});
    if (pathExists(path)) return path;
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> browserCandidates() {
  std::vector<std::string> paths;
  for (const char* name : {"microsoft-edge", "google-chrome", "chromium", "chromium-browser"}) {
    if (auto path = findOnPath(name)) paths.push_back(std::move(*path));
  }
  return paths;
}

Status openExternal(const std::string& url) {
  const auto opener = findOnPath("xdg-open");
  if (!opener.has_value()) return makeError("xdg-open was not found.");
  RETURN_IF_ERROR(startProcess(*opener, {url}));
  return {};
}
