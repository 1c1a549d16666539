/*
 * Gives tests temporary folders and environment settings that undo themselves on destruction, a
 * polling wait, file readers and an endless save loop.
 */
#include "test_util.h"

#include <fstream>
#include <sstream>
#include <thread>

#include "controller/connection_store.h"
#include "platform/paths.h"
#include "platform/random.h"
#include "test_env.h"

TempDir::TempDir()
    : m_path(std::filesystem::temp_directory_path() / ("velkora-test-" + randomHex(8))) {
  std::filesystem::create_directories(m_path);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // With an error code remove_all reports failure without throwing, which a destructor must not
  // do.
  std::filesystem::remove_all(m_path, ignored);
}

// m_old is read through m_name, because the parameter has been moved from by then, and before the
// new value replaces it.
ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : m_name(std::move(name)), m_old(getEnv(m_name)) {
  setTestEnv(m_name, value);
}

ScopedEnv::~ScopedEnv() { setTestEnv(m_name, m_old); }

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    // Checked after the condition, so the condition runs at least once, even with a zero timeout,
    // and once more after the last sleep.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> readLines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::stringstream content(readFile(path));
  for (std::string line; std::getline(content, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

void saveConnectionsByTurns(const std::string& storePath) {
  ConnectionStore store(storePath);
  const StoredConnection connections[] = {{kSavedA, "acc-a", std::nullopt},
                                          {kSavedB, "acc-b", std::nullopt}};
  // Alternates 0, 1, 0, 1; a failed save is ignored and the loop goes on.
  for (std::size_t i = 0;; ++i) (void)store.saveConnection(connections[i % 2]);
}
