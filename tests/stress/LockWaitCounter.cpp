/*
 * Replaces pthread_mutex_lock so that, while any counter lives on the calling thread, each lock
 * first tries the mutex and counts one wait when it was held. A counter reports the thread's
 * running total minus that total at its own construction.
 */
#include "tests/stress/LockWaitCounter.h"

#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define TARVEL_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define TARVEL_SANITIZED 1
#endif

#if !defined(TARVEL_SANITIZED) && !defined(_WIN32)
#include <dlfcn.h>
#include <pthread.h>
#endif

namespace
{
thread_local std::size_t tWaits = 0;
thread_local int tCounting = 0;
} // namespace

// tCounting is a depth, so nested counters keep counting until the thread's last one is destroyed.
LockWaitCounter::LockWaitCounter() : mStart(tWaits) { ++tCounting; }
LockWaitCounter::~LockWaitCounter() { --tCounting; }
std::size_t LockWaitCounter::waits() const { return tWaits - mStart; }

#if !defined(TARVEL_SANITIZED) && !defined(_WIN32)
bool LockWaitCounter::available() { return true; }

namespace
{
using LockFunction = int (*)(pthread_mutex_t*);
// The C library's own function, found before any thread starts.
const LockFunction gRealLock = reinterpret_cast<LockFunction>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
} // namespace

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex)
{
  if (tCounting > 0)
  {
    if (pthread_mutex_trylock(mutex) == 0)
      return 0;
    ++tWaits;
  }
  return gRealLock(mutex);
}
#else
// Here tWaits never grows, so waits() is always 0.
bool LockWaitCounter::available() { return false; }
#endif
