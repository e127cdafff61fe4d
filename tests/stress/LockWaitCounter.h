#pragma once

#include <cstddef>

// Counts how often the calling thread had to wait for a mutex that another thread held, so that the stress
// run can prove that the audio block never waits:
//
//     LockWaitCounter waits;
//     driver.Process(inputs, outputs, n);
//     EXPECT_EQ(waits.waits(), 0u);
//
// It stands in for pthread_mutex_lock in the program that links it and tries the lock first: a lock taken
// at once counts nothing (an uncontended lock costs no more than an atomic exchange), a lock that was held
// counts one wait. Per thread, like AllocationCounter. Not in sanitizer builds (they replace the same
// function) nor in the Windows build (its programs carry the threads library inside them, linked statically):
// there available() is false and nothing is counted.
class LockWaitCounter
{
public:
  LockWaitCounter();
  ~LockWaitCounter();
  LockWaitCounter(const LockWaitCounter&) = delete;
  LockWaitCounter& operator=(const LockWaitCounter&) = delete;

  std::size_t waits() const;
  static bool available();

private:
  std::size_t mStart;
};
