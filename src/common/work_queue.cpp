#include "common/work_queue.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <thread>
#include <vector>

#include "common/mutex.h"

struct WorkQueue::State {
  using Handover = WorkQueue::Handover;

  Mutex mutex;
  std::condition_variable_any wake;
  std::condition_variable_any gone;  // a worker has left
  std::vector<std::thread> threads GUARDED_BY(mutex);
  std::deque<std::function<Handover()>> jobs GUARDED_BY(mutex);
  std::size_t maxWorkers = 0;  // fixed once made
  std::size_t queueLimit = 0;  // fixed once made
  std::size_t workers GUARDED_BY(mutex) = 0;
  std::size_t idle GUARDED_BY(mutex) = 0;
  std::size_t running GUARDED_BY(mutex) = 0;             // workers in a job
  std::vector<std::thread::id> ended GUARDED_BY(mutex);  // workers that have left
  bool stopped GUARDED_BY(mutex) = false;

  static void work(const std::shared_ptr<State>& state) {
    MutexLock lock(state->mutex);
    while (true) {
      ++state->idle;
      while (!state->stopped && state->jobs.empty()) state->wake.wait(lock);
      --state->idle;
      if (state->stopped) break;
      std::function<Handover()> job = std::move(state->jobs.front());
      state->jobs.pop_front();
      ++state->running;
      lock.unlock();
      Handover handover = job();
      job = nullptr;  // what the job holds goes before the lock is taken again
      lock.lock();
      --state->running;
      if (handover) {
        lock.unlock();
        handover();
        handover = nullptr;
        lock.lock();
      }
    }
    --state->workers;
    state->ended.push_back(std::this_thread::get_id());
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
  return tryPushWithHandover([job = std::move(job)] {
    job();
    return Handover();
  });
}

bool WorkQueue::tryPushWithHandover(std::function<Handover()> job) {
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
  std::deque<std::function<Handover()>> dropped;
  std::vector<std::thread> threads;
  std::vector<std::thread::id> ended;
  {
    MutexLock lock(m_state->mutex);
    m_state->stopped = true;
    dropped.swap(m_state->jobs);
    m_state->wake.notify_all();
    const auto end =
        std::chrono::steady_clock::now() + grace.value_or(std::chrono::milliseconds(0));
    // A worker between jobs (or handing a job's result over) leaves at once and is always
    // waited for; only running jobs are bounded by the grace.
    while (m_state->workers != 0) {
      if (m_state->workers > m_state->running || !grace.has_value()) {
        m_state->gone.wait(lock);
      } else if (m_state->gone.wait_until(lock, end) == std::cv_status::timeout) {
        break;
      }
    }
    threads.swap(m_state->threads);
    ended.swap(m_state->ended);
  }
  // Joined, a worker has also run its thread-exit clean-up before this returns. That matters
  // at exit: the TLS library frees its global state then, and a worker still ending after
  // that leaves its per-thread state behind (which the leak checker reports).
  for (auto& thread : threads) {
    if (std::ranges::find(ended, thread.get_id()) != ended.end()) {
      thread.join();
    } else {
      thread.detach();
    }
  }
}
