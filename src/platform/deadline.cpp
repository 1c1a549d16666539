/*
 * A watching thread and its callers share two flags under m_mu.
 */
#include "platform/deadline.h"

Deadline::Deadline(std::chrono::milliseconds limit, std::function<void()> expire)
    : m_expire(std::move(expire)) {
  m_thread = std::thread([this, limit] { watch(limit); });
}

Deadline::~Deadline() { finish(); }

void Deadline::watch(std::chrono::milliseconds limit) {
  // Fixed once, so early wake-ups don't extend the limit.
  const auto end = std::chrono::steady_clock::now() + limit;
  MutexLock lock(m_mu);
  while (!m_finished) {
    // If finish() got the lock first, it wins even at the limit.
    if (m_done.wait_until(lock, end) == std::cv_status::timeout && !m_finished) {
      m_expired = true;
      m_expire();
      return;
    }
  }
}

bool Deadline::unlessExpired(const std::function<void()>& work) {
  MutexLock lock(m_mu);
  if (m_expired) return false;
  work();
  return true;
}

void Deadline::finish() {
  {
    MutexLock lock(m_mu);
    m_finished = true;
  }
  m_done.notify_all();
  // Joined without m_mu, which watch() needs to wake and return.
  if (m_thread.joinable()) m_thread.join();
}

bool Deadline::expired() const {
  MutexLock lock(m_mu);
  return m_expired;
}
