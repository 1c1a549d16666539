#include "common/work_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Worker threads whose thread-exit clean-up was set up (by useThread), and those where it
// has run.
std::atomic<int> g_threadsUsed{0};
std::atomic<int> g_threadsCleanedUp{0};

// Set only while no worker that ran a job is alive.
std::chrono::milliseconds g_cleanUpTime = 20ms;

// Clean-up that takes a moment at thread exit, as a TLS library's may: only a join waits for
// it. Neither side reads a member: the Windows build's thread_local storage is freed before
// the destructors of a thread's thread_local objects run (MinGW), so a flag kept in the
// object could read as anything there.
struct ThreadCleanUp {
  ThreadCleanUp() { ++g_threadsUsed; }
  ~ThreadCleanUp() {
    std::this_thread::sleep_for(g_cleanUpTime);
    ++g_threadsCleanedUp;
  }
};
thread_local ThreadCleanUp t_cleanUp;

// Sets up the calling thread's clean-up, once.
void useThread() { (void)&t_cleanUp; }

// A job that holds its worker until finish().
struct BlockingJob {
  std::promise<void> release;
  std::atomic<bool> started{false};
  std::atomic<bool> finished{false};

  // Pushes the job and waits until a worker runs it.
  bool runOn(WorkQueue& queue) {
    if (!queue.tryPush([this, wait = release.get_future().share()] {
          started = true;
          wait.wait();
          finished = true;
        })) {
      return false;
    }
    while (!started) std::this_thread::yield();
    return true;
  }
  void finish() {
    release.set_value();
    while (!finished) std::this_thread::yield();
  }
};

TEST(WorkQueueTest, StopJoinsWorkersWhoseJobsHaveEnded) {
  g_threadsUsed = 0;
  g_threadsCleanedUp = 0;
  WorkQueue queue(3, 4);
  std::atomic<int> done{0};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(queue.tryPush([&] {
      useThread();
      ++done;
    }));
  }
  while (done < 3) std::this_thread::yield();
  queue.stop(5s);
  // Every worker has ended, its thread-exit clean-up included, before stop returns.
  EXPECT_GE(g_threadsUsed, 1);
  EXPECT_EQ(g_threadsCleanedUp, g_threadsUsed);
  EXPECT_FALSE(queue.tryPush([] {}));
}

TEST(WorkQueueTest, StopDoesNotWaitPastItsGraceForARunningJob) {
  WorkQueue queue(1, 2);
  BlockingJob blocked;
  ASSERT_TRUE(blocked.runOn(queue));
  ASSERT_TRUE(queue.tryPush([] { ADD_FAILURE() << "a waiting job ran after stop"; }));
  queue.stop(50ms);
  EXPECT_FALSE(blocked.finished);  // still blocked: stop left it running
  blocked.finish();
}

TEST(WorkQueueTest, StopJoinsWorkersBetweenJobsWhateverTheGrace) {
  // At exit the server stops its pool with no grace. A worker left to end on its own then
  // might run its thread-exit clean-up after the TLS library has freed its global state.
  g_threadsUsed = 0;
  g_threadsCleanedUp = 0;
  g_cleanUpTime = 1000ms;  // longer than the grace: only a join waits for it
  WorkQueue queue(2, 2);
  BlockingJob blocked;
  ASSERT_TRUE(blocked.runOn(queue));
  std::atomic<bool> done{false};
  ASSERT_TRUE(queue.tryPush([&] {  // on a second worker: the first is busy
    useThread();
    done = true;
  }));
  // Back between jobs: until it has taken the lock again, the worker still counts as running
  // (a busy machine can hold it there past the grace).
  while (!done || queue.idleWorkers() != 1) std::this_thread::yield();
  queue.stop(200ms);
  EXPECT_EQ(g_threadsCleanedUp, 1);  // the second worker, joined
  EXPECT_FALSE(blocked.finished);    // the first, left running
  blocked.finish();
  g_cleanUpTime = 20ms;
}

}  // namespace
