#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "test_util.h"

// Makes the test binary act as a stand-in browser for programs this test starts: each
// start records its own path and arguments in `recordFile`.
class StandInBrowser {
 public:
  explicit StandInBrowser(const TempDir& dir, int lingerMs = 0);

  // Puts a copy of the stand-in at `path` (folders created as needed).
  void installAt(const std::filesystem::path& path) const;

  // Waits for a start to be recorded; returns its lines (path first), or none.
  std::vector<std::string> waitForStart() const;
  bool started() const { return std::filesystem::exists(m_recordFile); }

  const std::filesystem::path& recordFile() const { return m_recordFile; }

 private:
  std::filesystem::path m_recordFile;
  ScopedEnv m_recordEnv;
  ScopedEnv m_lingerEnv;
};
