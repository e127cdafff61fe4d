#pragma once

#include <array>
#include <cstddef>

// Counts how often the calling thread waited for another thread, so that a test can prove that the audio block
// never waits:
//
//     LockWaitCounter waits;
//     driver.Process(inputs, outputs, n);
//     EXPECT_EQ(waits.waits(), 0u);
//
// Every call that takes a lock by waiting for it (a mutex or read-write lock, not a try-lock) is counted as well,
// held or not: the audio thread has no business there, and whether a call meets the lock held is chance.
//
// It stands in for the C library's waiting calls in the program that links it (and in every library the
// program loads, the VST3 module included, once the program exports them: see RealTimeCounter). While a counter
// is alive on a thread, a lock is tried first: a lock taken at once counts nothing (an uncontended lock costs no
// more than an atomic exchange), a lock that was held counts one wait, and so does a semaphore that had to be
// waited for and a thread joined before it had ended. A wait on a condition variable or a futex, a sleep and a
// yield count each time. Wakes (a condition signalled, a semaphore posted, a futex woken, a mutex unlocked while
// another thread waits for it) wait for nothing but may enter the kernel: they are counted apart. Per thread, like
// AllocationCounter; counters may nest. Not in sanitizer builds (their runtimes stand in for the same functions): there
// available() is false and nothing is counted.
class LockWaitCounter
{
public:
  enum class Wait
  {
    kLock,      // a mutex or read-write lock that another thread held
    kCondition, // a wait on a condition variable
    kSemaphore, // a semaphore that was not free
    kFutex,     // a futex wait (C++20 semaphores, atomic waits, one-time initialisation)
    kJoin,      // a thread joined before it had ended
    kSleep,     // a sleep or a yield
  };
  static constexpr std::size_t kWaitKinds = 6;

  LockWaitCounter();
  ~LockWaitCounter();
  LockWaitCounter(const LockWaitCounter&) = delete;
  LockWaitCounter& operator=(const LockWaitCounter&) = delete;

  // Waits of every kind on this thread since construction.
  std::size_t waits() const;
  std::size_t waits(Wait kind) const;
  // Blocking lock calls on this thread since construction, whether they waited or not.
  std::size_t lockCalls() const;
  // Wakes made by this thread since construction.
  std::size_t wakes() const;

  static bool available();
  static const char* NameOf(Wait kind);

private:
  std::array<std::size_t, kWaitKinds> mStart;
  std::size_t mLockCallsStart;
  std::size_t mWakesStart;
};
