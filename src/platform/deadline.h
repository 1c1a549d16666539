#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <thread>

#include "common/mutex.h"

// Ends a blocking call that has no time limit of its own: if `limit` passes before finish(),
// a thread of its own runs `expire` once (closing the handle the call waits on, say). Work
// that must never overlap or follow `expire` (any other use of that handle) runs through
// unlessExpired(), under the same lock, so it never meets what `expire` undid.
class Deadline {
 public:
  Deadline(std::chrono::milliseconds limit, std::function<void()> expire);
  ~Deadline();
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  // Runs `work` unless the deadline has expired; returns whether it ran. `expire` waits for
  // it to end.
  bool unlessExpired(const std::function<void()>& work) EXCLUDES(m_mu);

  // Stops the watch: from here on `expire` has run or never will. Safe to call again.
  void finish() EXCLUDES(m_mu);

  // True once `expire` has run (or is running).
  bool expired() const EXCLUDES(m_mu);

 private:
  void watch(std::chrono::milliseconds limit) EXCLUDES(m_mu);

  mutable Mutex m_mu;
  std::condition_variable_any m_done;
  bool m_finished GUARDED_BY(m_mu) = false;
  bool m_expired GUARDED_BY(m_mu) = false;
  const std::function<void()> m_expire;
  std::thread m_thread;
};
