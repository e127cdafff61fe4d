/*
 * Where TARVEL_INTERPOSES is 1, stands in for the C library's lock, condition, semaphore, join,
 * sleep and futex calls. While a LockWaitCounter is alive on the thread, each lock or wait is
 * first tried without blocking, and a wait of its kind is counted only when the try fails; sleeps
 * and condition waits always count. Unlocks that may wake a sleeper, signals, posts and futex
 * wakes count as wakes. A counter snapshots the thread's per-kind waits, lock calls and wakes, and
 * its accessors subtract. Elsewhere available() is false and the counts stay 0.
 */
#include "tests/support/LockWaitCounter.h"

#include "tests/support/Interposition.h"

#include <cstdarg>
#include <ctime>
#if TARVEL_INTERPOSES
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace
{
// One slot per Wait kind, indexed by the enum's value.
thread_local std::array<std::size_t, LockWaitCounter::kWaitKinds> tWaits{};
thread_local std::size_t tLockCalls = 0;
thread_local std::size_t tWakes = 0;
thread_local int tCounting = 0;

[[maybe_unused]] void Count(LockWaitCounter::Wait kind)
{
  if (tCounting > 0)
    ++tWaits[static_cast<std::size_t>(kind)];
}
} // namespace

LockWaitCounter::LockWaitCounter() : mStart(tWaits), mLockCallsStart(tLockCalls), mWakesStart(tWakes) { ++tCounting; }
LockWaitCounter::~LockWaitCounter() { --tCounting; }

// Sums the per-kind differences since construction.
std::size_t LockWaitCounter::waits() const
{
  std::size_t total = 0;
  for (std::size_t k = 0; k < kWaitKinds; ++k)
    total += tWaits[k] - mStart[k];
  return total;
}

std::size_t LockWaitCounter::waits(Wait kind) const
{
  const auto k = static_cast<std::size_t>(kind);
  return tWaits[k] - mStart[k];
}

std::size_t LockWaitCounter::lockCalls() const { return tLockCalls - mLockCallsStart; }
std::size_t LockWaitCounter::wakes() const { return tWakes - mWakesStart; }

const char* LockWaitCounter::NameOf(Wait kind)
{
  switch (kind)
  {
  case Wait::kLock:
    return "held lock";
  case Wait::kCondition:
    return "condition wait";
  case Wait::kSemaphore:
    return "semaphore wait";
  case Wait::kFutex:
    return "futex wait";
  case Wait::kJoin:
    return "join";
  case Wait::kSleep:
    return "sleep or yield";
  }
  // Reached only for a value outside the enum.
  return "?";
}

#if TARVEL_INTERPOSES
bool LockWaitCounter::available() { return true; }

// Each stand-in finds the C library's own function on first use (Interposition.h). A lock is tried first only
// while a counter is alive on the thread; otherwise every call goes straight through.
namespace
{
using Wait = LockWaitCounter::Wait;

bool Counting() { return tCounting > 0; }
void CountWake()
{
  if (Counting())
    ++tWakes;
}

// Tries `attempt` first while counting; on failure counts one wait of `kind` and makes the real, blocking call.
// A lock call is counted as such either way.
template <typename Attempt, typename Blocking> int TryThenWait(Wait kind, Attempt attempt, Blocking blocking)
{
  // With no counter alive, the blocking call is made directly, with no extra try.
  if (Counting())
  {
    if (kind == Wait::kLock)
      ++tLockCalls;
    // All the try forms used here return 0 on success. A successful try already holds the lock,
    // the semaphore or the joined thread, so the blocking call must not follow.
    if (attempt() == 0)
      return 0;
    Count(kind);
  }
  // After a failed try the real call may still return quickly or time out; it is counted as one
  // wait either way.
  return blocking();
}

bool IsFutexWait(long op)
{
  // FUTEX_CMD_MASK strips the private and clock flags, so FUTEX_WAIT_PRIVATE is recognised as
  // FUTEX_WAIT.
  switch (op & FUTEX_CMD_MASK)
  {
  case FUTEX_WAIT:
  case FUTEX_WAIT_BITSET:
  case FUTEX_LOCK_PI:
  case FUTEX_LOCK_PI2:
  case FUTEX_WAIT_REQUEUE_PI:
    return true;
  default:
    return false;
  }
}

bool IsFutexWake(long op)
{
  switch (op & FUTEX_CMD_MASK)
  {
  case FUTEX_WAKE:
  case FUTEX_WAKE_BITSET:
  case FUTEX_WAKE_OP:
  case FUTEX_REQUEUE:
  case FUTEX_CMP_REQUEUE:
  case FUTEX_UNLOCK_PI:
    return true;
  default:
    return false;
  }
}
} // namespace

extern "C"
{
  int pthread_mutex_lock(pthread_mutex_t* mutex) noexcept
  {
    TARVEL_REAL(pthread_mutex_lock);
    return TryThenWait(
        Wait::kLock, [&] { return pthread_mutex_trylock(mutex); }, [&] { return real(mutex); });
  }
  // A timed or clock lock counts as a wait when its try fails, even if it later times out.
  int pthread_mutex_timedlock(pthread_mutex_t* mutex, const timespec* until) noexcept
  {
    TARVEL_REAL(pthread_mutex_timedlock);
    return TryThenWait(
        Wait::kLock, [&] { return pthread_mutex_trylock(mutex); }, [&] { return real(mutex, until); });
  }
  int pthread_mutex_clocklock(pthread_mutex_t* mutex, clockid_t clock, const timespec* until) noexcept
  {
    TARVEL_REAL(pthread_mutex_clocklock);
    return TryThenWait(
        Wait::kLock, [&] { return pthread_mutex_trylock(mutex); }, [&] { return real(mutex, clock, until); });
  }
  // Reader and writer locks count under kLock like mutexes; each tries its own mode first.
  int pthread_rwlock_rdlock(pthread_rwlock_t* lock) noexcept
  {
    TARVEL_REAL(pthread_rwlock_rdlock);
    return TryThenWait(
        Wait::kLock, [&] { return pthread_rwlock_tryrdlock(lock); }, [&] { return real(lock); });
  }
  int pthread_rwlock_wrlock(pthread_rwlock_t* lock) noexcept
  {
    TARVEL_REAL(pthread_rwlock_wrlock);
    return TryThenWait(
        Wait::kLock, [&] { return pthread_rwlock_trywrlock(lock); }, [&] { return real(lock); });
  }
  int pthread_rwlock_timedrdlock(pthread_rwlock_t* lock, const timespec* until) noexcept
  {
    TARVEL_REAL(pthread_rwlock_timedrdlock);
    return TryThenWait(
        Wait::kLock, [&] { return pthread_rwlock_tryrdlock(lock); }, [&] { return real(lock, until); });
  }
  int pthread_rwlock_timedwrlock(pthread_rwlock_t* lock, const timespec* until) noexcept
  {
    TARVEL_REAL(pthread_rwlock_timedwrlock);
    return TryThenWait(
        Wait::kLock, [&] { return pthread_rwlock_trywrlock(lock); }, [&] { return real(lock, until); });
  }
  int pthread_rwlock_clockrdlock(pthread_rwlock_t* lock, clockid_t clock, const timespec* until) noexcept
  {
    TARVEL_REAL(pthread_rwlock_clockrdlock);
    return TryThenWait(
        Wait::kLock, [&] { return pthread_rwlock_tryrdlock(lock); }, [&] { return real(lock, clock, until); });
  }
  int pthread_rwlock_clockwrlock(pthread_rwlock_t* lock, clockid_t clock, const timespec* until) noexcept
  {
    TARVEL_REAL(pthread_rwlock_clockwrlock);
    return TryThenWait(
        Wait::kLock, [&] { return pthread_rwlock_trywrlock(lock); }, [&] { return real(lock, clock, until); });
  }

  // Unlocking a mutex that another thread waits for wakes that thread through the kernel: the C library's
  // unlock makes the system call itself, so the stand-in reads the mutex's own word first (glibc: 2 while a
  // waiter may sleep on it; a recursive mutex still held more than once releases nothing).
  int pthread_mutex_unlock(pthread_mutex_t* mutex) noexcept
  {
    TARVEL_REAL(pthread_mutex_unlock);
    if (Counting())
    {
      // A recursive mutex locked twice (count 2) only drops its count on unlock, so it wakes no
      // one.
      const bool stillHeld = (mutex->__data.__kind & PTHREAD_MUTEX_RECURSIVE_NP) != 0 && mutex->__data.__count > 1;
      // __lock above 1 means a waiter may sleep on the mutex; 0 is free and 1 is held without
      // waiters.
      if (!stillHeld && mutex->__data.__lock > 1)
        ++tWakes;
    }
    return real(mutex);
  }

  // The condition functions have an old and a current version in glibc: the current one is asked for by name.
  int pthread_cond_wait(pthread_cond_t* condition, pthread_mutex_t* mutex)
  {
    TARVEL_REAL_VERSION(pthread_cond_wait, "GLIBC_2.3.2");
    // A condition wait always blocks, so it is counted without a try.
    Count(Wait::kCondition);
    return real(condition, mutex);
  }
  int pthread_cond_timedwait(pthread_cond_t* condition, pthread_mutex_t* mutex, const timespec* until)
  {
    TARVEL_REAL_VERSION(pthread_cond_timedwait, "GLIBC_2.3.2");
    Count(Wait::kCondition);
    return real(condition, mutex, until);
  }
  int pthread_cond_clockwait(pthread_cond_t* condition, pthread_mutex_t* mutex, clockid_t clock, const timespec* until)
  {
    TARVEL_REAL(pthread_cond_clockwait);
    Count(Wait::kCondition);
    return real(condition, mutex, clock, until);
  }
  int pthread_cond_signal(pthread_cond_t* condition) noexcept
  {
    TARVEL_REAL_VERSION(pthread_cond_signal, "GLIBC_2.3.2");
    // Counted as a wake whether or not anyone waits on the condition.
    CountWake();
    return real(condition);
  }
  int pthread_cond_broadcast(pthread_cond_t* condition) noexcept
  {
    TARVEL_REAL_VERSION(pthread_cond_broadcast, "GLIBC_2.3.2");
    CountWake();
    return real(condition);
  }

  // sem_trywait returns −1 when the count is 0, so a semaphore that has a count is taken without
  // counting a wait.
  int sem_wait(sem_t* semaphore)
  {
    TARVEL_REAL(sem_wait);
    return TryThenWait(
        Wait::kSemaphore, [&] { return sem_trywait(semaphore); }, [&] { return real(semaphore); });
  }
  int sem_timedwait(sem_t* semaphore, const timespec* until)
  {
    TARVEL_REAL(sem_timedwait);
    return TryThenWait(
        Wait::kSemaphore, [&] { return sem_trywait(semaphore); }, [&] { return real(semaphore, until); });
  }
  int sem_clockwait(sem_t* semaphore, clockid_t clock, const timespec* until)
  {
    TARVEL_REAL(sem_clockwait);
    return TryThenWait(
        Wait::kSemaphore, [&] { return sem_trywait(semaphore); }, [&] { return real(semaphore, clock, until); });
  }
  int sem_post(sem_t* semaphore) noexcept
  {
    TARVEL_REAL(sem_post);
    CountWake();
    return real(semaphore);
  }

  int pthread_join(pthread_t thread, void** result)
  {
    TARVEL_REAL(pthread_join);
    // pthread_tryjoin_np returns nonzero while the thread still runs; a finished thread is joined
    // without counting a wait.
    return TryThenWait(
        Wait::kJoin, [&] { return pthread_tryjoin_np(thread, result); }, [&] { return real(thread, result); });
  }

  int nanosleep(const timespec* duration, timespec* left)
  {
    TARVEL_REAL(nanosleep);
    Count(Wait::kSleep);
    return real(duration, left);
  }
  int clock_nanosleep(clockid_t clock, int flags, const timespec* until, timespec* left)
  {
    TARVEL_REAL(clock_nanosleep);
    Count(Wait::kSleep);
    return real(clock, flags, until, left);
  }
  int usleep(useconds_t microseconds)
  {
    TARVEL_REAL(usleep);
    Count(Wait::kSleep);
    return real(microseconds);
  }
  // A yield counts with the sleeps, since the thread gives up its time.
  int sched_yield() noexcept
  {
    TARVEL_REAL(sched_yield);
    Count(Wait::kSleep);
    return real();
  }

  // C++20 semaphores, atomic waits and one-time initialisation wait on a futex through syscall. At most six
  // arguments follow the number; they are passed on as they came.
  long syscall(long number, ...) noexcept
  {
    TARVEL_REAL(syscall);
    va_list list;
    va_start(list, number);
    // Six values are always read and passed on; futex takes six arguments after the number.
    long args[6];
    for (long& arg : args)
      arg = va_arg(list, long);
    va_end(list);
    if (number == SYS_futex && Counting())
    {
      // args[1] is the futex operation; args[0] is the futex word's address.
      if (IsFutexWait(args[1]))
        Count(Wait::kFutex);
      else if (IsFutexWake(args[1]))
        ++tWakes;
    }
    // Every system call passes through, futex or not.
    return real(number, args[0], args[1], args[2], args[3], args[4], args[5]);
  }
}
#else
bool LockWaitCounter::available() { return false; }
#endif
