#include "common/work_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "thread_exit.h"

namespace {

using namespace std::chrono_literals;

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
  thread_exit::reset(20ms);
  WorkQueue queue(3, 4);
  std::atomic<int> done{0};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(queue.tryPush([&] {
      thread_exit::use();
      ++done;
    }));
  }
  while (done < 3) std::this_thread::yield();
  queue.stop(5s);
  // Every worker has ended, its thread-exit clean-up included, before stop returns.
  EXPECT_GE(thread_exit::used(), 1);
  EXPECT_EQ(thread_exit::cleanedUp(), thread_exit::used());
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

TEST(WorkQueueTest, StopJoinsWorkersHandingOverWhateverTheGrace) {
  // At exit the server stops its pool with no grace, right after its last answer went out. A
  // worker left to end on its own then might run its thread-exit clean-up after the TLS
  // library has freed its global state, leaving that thread's state behind.
  thread_exit::reset(1000ms);  // longer than any grace here: only a join waits for it
  WorkQueue queue(2, 2);
  BlockingJob blocked;
  ASSERT_TRUE(blocked.runOn(queue));
  std::atomic<bool> handedOver{false};
  ASSERT_TRUE(queue.tryPushWithHandover([&] {  // on a second worker: the first is busy
    thread_exit::use();
    return WorkQueue::Handover([&] {
      handedOver = true;
      // The worker is still here when stop comes, as a busy machine can hold it.
      std::this_thread::sleep_for(100ms);
    });
  }));
  while (!handedOver) std::this_thread::yield();
  queue.stop(0ms);
  EXPECT_EQ(thread_exit::cleanedUp(), 1);  // the second worker, joined
  EXPECT_FALSE(blocked.finished);          // the first, left running
  blocked.finish();
}

}  // namespace
