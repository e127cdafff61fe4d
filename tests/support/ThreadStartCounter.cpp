/*
 * Counts the threads each thread starts. A counter keeps this thread's running total from its
 * construction and reports the difference, so nested counters each see only their own span.
 */
#include "tests/support/ThreadStartCounter.h"

#include "tests/support/Interposition.h"

#include <pthread.h>

namespace
{
thread_local std::size_t tStarts = 0;
} // namespace

ThreadStartCounter::ThreadStartCounter() : mStart(tStarts) {}
std::size_t ThreadStartCounter::starts() const { return tStarts - mStart; }

#if TARVEL_INTERPOSES
bool ThreadStartCounter::available() { return true; }

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument) noexcept
{
  TARVEL_REAL(pthread_create);
  // The count goes up before the real call, so a start that fails is counted too.
  ++tStarts;
  return real(thread, attributes, start, argument);
}
#else
bool ThreadStartCounter::available() { return false; }
#endif
