#pragma once

#include <cstddef>

// Counts, on the calling thread, the calls that may put it to sleep or start a thread, so that a test can
// prove that a real-time path makes none:
//
//     BlockingCallCounter calls;
//     learner.learn(block, frames);
//     EXPECT_EQ(calls.locks(), 0u);
//     EXPECT_EQ(calls.threadStarts(), 0u);
//
// locks() counts every pthread_mutex_lock, whether or not the mutex was free: a lock taken at once today
// waits the day another thread holds it, so a real-time path takes none (a try-lock that skips work on
// failure is not counted). threadStarts() counts pthread_create (std::thread starts through it).
//
// It stands in for those two functions in the program that links it, like LockWaitCounter; a program links
// one of the two, never both. Per thread, like AllocationCounter; counters may nest. Not in sanitizer builds
// (their runtimes replace the same functions): there available() is false and nothing is counted.
class BlockingCallCounter
{
public:
  BlockingCallCounter();
  ~BlockingCallCounter();
  BlockingCallCounter(const BlockingCallCounter&) = delete;
  BlockingCallCounter& operator=(const BlockingCallCounter&) = delete;

  std::size_t locks() const;
  std::size_t threadStarts() const;
  static bool available();

private:
  std::size_t mLocks;
  std::size_t mThreadStarts;
};
