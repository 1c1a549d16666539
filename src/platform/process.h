#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"

// A started child process. Move-only; dropping it never kills the process.
class Process {
 public:
  explicit Process(std::intptr_t native) : m_native(native) {}
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  // Blocks until the process has ended and returns its exit status (-1 when it did not
  // exit normally). Returns at once when it was already waited for.
  int wait();

  // Whether the process is still running, without waiting. Once it has ended this records
  // its exit status as wait() does (a later wait() returns it at once) and stays false.
  bool running();

  // Asks the process to end (SIGTERM, which a browser takes as "close your windows and
  // exit"; on Windows TerminateProcess) unless it has been seen to end. Does not wait.
  void terminate();

  // The operating system's process id.
  std::uint32_t id() const;

 private:
  void release();
  // Notes that the process has ended with `exitStatus`.
  void setExited(int exitStatus) {
    m_waited = true;
    m_exitStatus = exitStatus;
  }

  std::intptr_t m_native;  // pid on POSIX, process HANDLE on Windows; -1 when none
  bool m_waited = false;
  int m_exitStatus = -1;
};

// Starts the program at `path` with `args` (each passed as one argument, never through a
// shell), inheriting the environment and working folder. Does not wait for it.
Result<Process> startProcess(const std::string& path, const std::vector<std::string>& args);
