#include "common/work_queue.h"

#include <condition_variable>
#include <deque>
#include <thread>
#include <vector>

#include "common/mutex.h"

struct WorkQueue::State {
  Mutex mutex;
  std::condition_variable_any wake;
  std::condition_variable_any gone;  // a worker has left
  std::vector<std::thread> threads GUARDED_BY(mutex);
  std::deque<std::function<void()>> jobs GUARDED_BY(mutex);
  std::size_t maxWorkers = 0;  // fixed once made
  std::size_t queueLimit = 0;  // fixed once made
  std::size_t workers GUARDED_BY(mutex) = 0;
  std::size_t idle GUARDED_BY(mutex) = 0;
  bool stopped GUARDED_BY(mutex) = false;

  static void work(const std::shared_ptr<State>& state) {
    MutexLock lock(state->mutex);
    while (true) {
      ++state->idle;
      while (!state->stopped && state->jobs.empty()) state->wake.wait(lock);
      --state->idle;
      if (state->stopped) break;
      std::function<void()> job = std::move(state->jobs.front());
      state->jobs.pop_front();
      lock.unlock();
      job();
      job = nullptr;  // what the job holds goes before the lock is taken again
      lock.lock();
    }
    --state->workers;
    state->gone.notify_all();
  }
};

WorkQueue::WorkQueue(std::size_t maxWorkers, std::size_t queueLimit)
    : m_state(std::make_shared<State>()) {
  m_state->maxWorkers = maxWorkers;
  m_state->queueLimit = queueLimit;
}

WorkQueue::~WorkQueue() { stop(std::chrono::milliseconds(0)); }

bool WorkQueue::tryPush(std::function<void()> job) {
  MutexLock lock(m_state->mutex);
  if (m_state->stopped) return false;
  // Jobs that a free worker will take at once don't count against the queue.
  const std::size_t waiting = m_state->jobs.size();
  const bool workerFree = m_state->idle > waiting;
  if (!workerFree && m_state->workers < m_state->maxWorkers) {
    try {
      m_state->threads.emplace_back([state = m_state] { State::work(state); });
      ++m_state->workers;
    } catch (const std::system_error&) {
      // No thread to be had: the job waits for a worker there is, if there is one.
      if (m_state->workers == 0 || waiting >= m_state->queueLimit) return false;
    }
  } else if (!workerFree && waiting >= m_state->queueLimit) {
    return false;
  }
  m_state->jobs.push_back(std::move(job));
  lock.unlock();
  m_state->wake.notify_one();
  return true;
}

void WorkQueue::stop(std::chrono::milliseconds grace) { stopWaiting(grace); }

void WorkQueue::stopAndWait() { stopWaiting(std::nullopt); }

void WorkQueue::stopWaiting(std::optional<std::chrono::milliseconds> grace) {
  std::deque<std::function<void()>> dropped;
  std::vector<std::thread> threads;
  bool allGone = false;
  {
    MutexLock lock(m_state->mutex);
    m_state->stopped = true;
    dropped.swap(m_state->jobs);
    m_state->wake.notify_all();
    const auto end =
        std::chrono::steady_clock::now() + grace.value_or(std::chrono::milliseconds(0));
    while (m_state->workers != 0) {
      if (!grace.has_value()) {
        m_state->gone.wait(lock);
      } else if (m_state->gone.wait_until(lock, end) == std::cv_status::timeout) {
        break;
      }
    }
    allGone = m_state->workers == 0;
    threads.swap(m_state->threads);
  }
  // Joined, a worker has also run its thread-exit clean-up (the TLS library's per-thread
  // state among it) before this returns.
  for (auto& thread : threads) {
    if (allGone && thread.get_id() != std::this_thread::get_id()) {
      thread.join();
    } else {
      thread.detach();
    }
  }
}
