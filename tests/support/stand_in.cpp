/*
 * Sets two environment variables for the object's life, so that a copy of the test binary started
 * meanwhile records its arguments instead of running tests. A test installs the copy, has it
 * started, then reads the record.
 */
#include "stand_in.h"

StandInBrowser::StandInBrowser(const TempDir& dir, int lingerMs)
    : m_recordFile(dir.path() / "stand-in-record.txt"),
      m_recordEnv("VELKORA_STAND_IN_ARGS", m_recordFile.string()),
      m_lingerEnv("VELKORA_STAND_IN_LINGER_MS", std::to_string(lingerMs)) {}

void StandInBrowser::installAt(const std::filesystem::path& path) const {
  std::filesystem::create_directories(path.parent_path());
  std::filesystem::copy_file(testBinaryPath(), path,
                             std::filesystem::copy_options::overwrite_existing);
}

std::vector<std::string> StandInBrowser::waitForStart() const {
  // The record is complete once it ends with a line feed after the last argument.
  std::vector<std::string> lines;
  waitUntil([&] {
    const std::string content = readFile(m_recordFile);
    if (content.empty() || content.back() != '\n') return false;
    lines = readLines(m_recordFile);
    return true;
  });
  // Still empty after a timeout, since only the successful poll fills it.
  return lines;
}
