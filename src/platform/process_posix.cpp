#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/process.h"

extern char** environ;

void Process::release() {
  if (m_native > 0 && !m_waited) {
    // Nobody waits for this child any more: reap it in the background so it leaves no zombie.
    const auto pid = static_cast<pid_t>(m_native);
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  }
  m_native = -1;
}

namespace {

// The exit status wait() reports for a status waitpid gave.
int exitStatusOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

int Process::wait() {
  if (m_native <= 0 || m_waited) return m_exitStatus;
  int status = 0;
  while (waitpid(static_cast<pid_t>(m_native), &status, 0) < 0) {
    if (errno != EINTR) return m_exitStatus;
  }
  setExited(exitStatusOf(status));
  return m_exitStatus;
}

bool Process::running() {
  if (m_native <= 0 || m_waited) return false;
  int status = 0;
  pid_t ended = 0;
  do {
    ended = waitpid(static_cast<pid_t>(m_native), &status, WNOHANG);
  } while (ended < 0 && errno == EINTR);
  if (ended == 0) return true;
  // Reaped now, its status kept for wait(); or not our child to wait for at all.
  if (ended > 0) setExited(exitStatusOf(status));
  return false;
}

void Process::terminate() {
  // A reaped child's id may belong to another process by now: never signal it.
  if (m_native > 0 && !m_waited) kill(static_cast<pid_t>(m_native), SIGTERM);
}

std::uint32_t Process::id() const { return static_cast<std::uint32_t>(m_native); }

Result<Process> startProcess(const std::string& path, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  // Every descriptor of ours is close-on-exec already; closing all but the standard three
  // in the child also covers any a library opened without it.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return makeError(std::strerror(error), error);
  return Process(static_cast<std::intptr_t>(pid));
}
