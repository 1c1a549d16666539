/*
 * Checks a Deadline whose callback fires when time runs out and whose unlessExpired runs work only
 * before that. The tests finish it early, let it expire first, and race the two against each
 * other.
 */
#include "platform/deadline.h"

#include <gtest/gtest.h>

#include <atomic>

#include "test_util.h"

namespace {

using namespace std::chrono_literals;

TEST(DeadlineTest, FinishedInTimeNeverExpires) {
  // Counted outside the block, so the check below also covers the destructor.
  int expirations = 0;
  {
    Deadline deadline(10min, [&] { ++expirations; });
    bool ran = false;
    EXPECT_TRUE(deadline.unlessExpired([&] { ran = true; }));
    EXPECT_TRUE(ran);
    deadline.finish();
    deadline.finish();
    EXPECT_FALSE(deadline.expired());
    EXPECT_TRUE(deadline.unlessExpired([] {}));
  }
  EXPECT_EQ(expirations, 0);
}

TEST(DeadlineTest, NothingRunsAfterItExpired) {
  int expirations = 0;
  bool closed = false;
  {
    Deadline deadline(1ms, [&] {
      ++expirations;
      closed = true;
    });
    ASSERT_TRUE(waitUntil([&] { return deadline.expired(); }));
    bool ran = false;
    EXPECT_FALSE(deadline.unlessExpired([&] { ran = true; }));
    EXPECT_FALSE(ran);
    // Finishing after expiry changes nothing: the deadline stays expired and the callback has
    // still run once.
    deadline.finish();
    EXPECT_TRUE(deadline.expired());
  }
  EXPECT_TRUE(closed);
  EXPECT_EQ(expirations, 1);
}

// The owner keeps using the "handle" while the deadline may close it at any moment: no use
// ever sees it closed, whichever side wins the race.
TEST(DeadlineTest, WorkNeverMeetsWhatExpireUndid) {
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    std::atomic<bool> closed = false;
    bool usedClosed = false;
    Deadline deadline(std::chrono::milliseconds(round % 3), [&] { closed = true; });
    // The loop ends only when unlessExpired refuses, and by then the callback must have set
    // closed.
    while (deadline.unlessExpired([&] { usedClosed = usedClosed || closed; })) {
    }
    EXPECT_FALSE(usedClosed);
    EXPECT_TRUE(closed);
  }
}

}  // namespace
