#include "tests/support/BlockingCallCounter.h"

#include <gtest/gtest.h>
#include <mutex>
#include <thread>

// The lock-free and thread-free proofs of the audio path stand on this counter: it must see every lock and
// every thread start of its own thread, and nothing else.
TEST(BlockingCallCounter, CountsLocksAndThreadStartsOfItsOwnThreadOnly)
{
  if (!BlockingCallCounter::available())
    GTEST_SKIP() << "the sanitizer runtime owns the pthread functions";
  std::mutex mutex;
  BlockingCallCounter counter;
  {
    std::lock_guard lock(mutex); // free: still a lock that could have waited
  }
  if (mutex.try_lock()) // a try-lock never waits
    mutex.unlock();
  std::thread(
      [&]
      {
        std::lock_guard lock(mutex); // another thread's
      })
      .join();
  EXPECT_EQ(counter.locks(), 1u);
  EXPECT_EQ(counter.threadStarts(), 1u);
}
