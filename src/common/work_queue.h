#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

// A small pool of worker threads with a bounded queue, for work that may block: the actions
// that wait on the service, and the tray's background refresh. Workers start when work arrives and
// none is free, up to `maxWorkers`; they then stay for the life of the pool.
class WorkQueue {
 public:
  WorkQueue(std::size_t maxWorkers, std::size_t queueLimit);
  // Stops the pool without waiting for running jobs (see stop()).
  ~WorkQueue();
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  // What a job hands over once its work is done (an answer posted to an event loop, say).
  // Its worker runs it after it counts as finished with the job, so stop() waits for it
  // whatever the grace: it must not block.
  using Handover = std::function<void()>;

  // Hands `job` to a worker. False, and `job` dropped, when `queueLimit` jobs are already
  // waiting for a worker or the pool is stopped.
  bool tryPush(std::function<void()> job);
  // The same for a job whose result leaves through the handover it returns (none: nothing).
  // Whoever waits for that result can then rely on stop() joining the worker: it never
  // counts as running once the result is out.
  bool tryPushWithHandover(std::function<Handover()> job);

  // Drops the jobs still waiting and lets every worker end after the job it is running.
  // Waits up to `grace` for running jobs to end. Every worker not in a job by then has ended
  // (joined) on return; the others are left to end on their own: they own what they use.
  void stop(std::chrono::milliseconds grace);
  // stop(), waiting for running jobs however long they take: for an owner whose jobs use it.
  void stopAndWait();

  struct State;

 private:
  void stopWaiting(std::optional<std::chrono::milliseconds> grace);

  std::shared_ptr<State> m_state;
};
