#include "common/work_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <utility>

namespace {

using namespace std::chrono_literals;

// Worker threads that ran a job, and those whose thread-exit clean-up has run.
std::atomic<int> g_threadsUsed{0};
std::atomic<int> g_threadsCleanedUp{0};

struct ThreadCleanUp {
  bool used = false;
  ~ThreadCleanUp() {
    if (!used) return;
    // Clean-up that takes a moment, as a TLS library's may: only a join waits for it.
    std::this_thread::sleep_for(20ms);
    ++g_threadsCleanedUp;
  }
};
thread_local ThreadCleanUp t_cleanUp;

TEST(WorkQueueTest, StopJoinsWorkersWhoseJobsHaveEnded) {
  g_threadsUsed = 0;
  g_threadsCleanedUp = 0;
  WorkQueue queue(3, 4);
  std::atomic<int> done{0};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(queue.tryPush([&] {
      if (!std::exchange(t_cleanUp.used, true)) ++g_threadsUsed;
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
  std::promise<void> release;
  std::atomic<bool> started{false};
  std::atomic<bool> finished{false};
  ASSERT_TRUE(queue.tryPush([&, wait = release.get_future().share()] {
    started = true;
    wait.wait();
    finished = true;
  }));
  while (!started) std::this_thread::yield();
  ASSERT_TRUE(queue.tryPush([] { ADD_FAILURE() << "a waiting job ran after stop"; }));
  queue.stop(50ms);
  EXPECT_FALSE(finished);  // still blocked: stop left it running
  release.set_value();
  while (!finished) std::this_thread::yield();
}

}  // namespace
