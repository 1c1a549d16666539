#include "platform/deadline.h"

Deadline::Deadline(std::chrono::milliseconds limit, std::function<void()> expire)
    : m_expire(std::move(expire)) {
  m_thread = std::thread([this, limit] {
    std::unique_lock lock(m_mu);
    if (!m_done.wait_for(lock, limit, [this] { return m_finished; })) {
      m_expired = true;
      m_expire();
    }
  });
}

Deadline::~Deadline() { finish(); }

bool Deadline::unlessExpired(const std::function<void()>& work) {
  std::lock_guard lock(m_mu);
  if (m_expired) return false;
  work();
  return true;
}

void Deadline::finish() {
  {
    std::lock_guard lock(m_mu);
    m_finished = true;
  }
  m_done.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

bool Deadline::expired() const {
  std::lock_guard lock(m_mu);
  return m_expired;
}
