#include "platform/mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

namespace vanta::platform {
namespace {

#ifndef NDEBUG
// The count of held locks follows every way of taking and giving back a Mutex, so the checks of
// "no lock held here" see exactly the locks of the calling thread.
TEST(MutexTest, HeldLocksAreCountedPerThread) {
  Mutex a, b;
  std::condition_variable cv;
  EXPECT_EQ(LocksHeld(), 0);
  {
    MutexLock la(a);
    EXPECT_EQ(LocksHeld(), 1);
    {
      MutexLock lb(b);
      EXPECT_EQ(LocksHeld(), 2);
      lb.Unlock();
      EXPECT_EQ(LocksHeld(), 1);
      lb.Lock();
      EXPECT_EQ(LocksHeld(), 2);
    }
    EXPECT_EQ(LocksHeld(), 1);
    // A wait gives the lock back meanwhile and holds it again when it returns.
    EXPECT_FALSE(la.WaitFor(cv, std::chrono::milliseconds(1), [] { return false; }));
    EXPECT_EQ(LocksHeld(), 1);
    // Another thread's locks are its own.
    std::thread other([&] {
      EXPECT_EQ(LocksHeld(), 0);
      MutexLock lb(b);
      EXPECT_EQ(LocksHeld(), 1);
    });
    other.join();
    la.Unlock();
    EXPECT_EQ(LocksHeld(), 0);
  }
  EXPECT_EQ(LocksHeld(), 0);
  a.lock();
  EXPECT_TRUE(b.try_lock());
  EXPECT_EQ(LocksHeld(), 2);
  std::thread contender([&] { EXPECT_FALSE(b.try_lock()); });
  contender.join();
  b.unlock();
  a.unlock();
  EXPECT_EQ(LocksHeld(), 0);
}

TEST(MutexTest, CheckStopsAThreadHoldingALock) {
  VANTA_ASSERT_NO_LOCKS_HELD();
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  Mutex mu;
  EXPECT_DEATH(
      {
        MutexLock lock(mu);
        VANTA_ASSERT_NO_LOCKS_HELD();
      },
      "1 lock\\(s\\) held");
}
#endif

}  // namespace
}  // namespace vanta::platform
