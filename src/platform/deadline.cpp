#include "platform/deadline.h"

Deadline::Deadline(std::chrono::milliseconds limit, std::function<void()> expire)
    : m_end(std::chrono::steady_clock::now() + limit), m_expire(std::move(expire)) {
  m_thread = std::thread([this] { watch(); });
}

Deadline::~Deadline() { finish(); }

void Deadline::watch() {
  MutexLock lock(m_mu);
  while (!m_finished) {
    const auto end = m_end;
    if (m_done.wait_until(lock, end) == std::cv_status::timeout && !m_finished && m_end == end) {
      m_expired = true;
      m_expire();
      return;
    }
  }
}

void Deadline::moveTo(std::chrono::milliseconds limit) {
  {
    MutexLock lock(m_mu);
    m_end = std::chrono::steady_clock::now() + limit;
  }
  m_done.notify_all();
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
  if (m_thread.joinable()) m_thread.join();
}

bool Deadline::expired() const {
  MutexLock lock(m_mu);
  return m_expired;
}
