/*
 * Defines pthread_mutex_lock and pthread_create in the program so that each call first bumps a
 * thread_local count and then passes on to the next definition, found with dlsym(RTLD_NEXT). A
 * BlockingCallCounter snapshots both counts and reports differences. In sanitizer builds neither
 * function is defined, so the counts stay 0 and available() is false.
 */
#include "tests/support/BlockingCallCounter.h"

#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define TARVEL_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define TARVEL_SANITIZED 1
#endif

#ifndef TARVEL_SANITIZED
#include <dlfcn.h>
#include <pthread.h>
#endif

namespace
{
thread_local std::size_t tLocks = 0;
thread_local std::size_t tThreadStarts = 0;
} // namespace

BlockingCallCounter::BlockingCallCounter() : mLocks(tLocks), mThreadStarts(tThreadStarts) {}
BlockingCallCounter::~BlockingCallCounter() = default;
std::size_t BlockingCallCounter::locks() const { return tLocks - mLocks; }
std::size_t BlockingCallCounter::threadStarts() const { return tThreadStarts - mThreadStarts; }

#ifndef TARVEL_SANITIZED
bool BlockingCallCounter::available() { return true; }

namespace
{
using LockFunction = int (*)(pthread_mutex_t*);
using CreateFunction = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
// The C library's own functions, found before any thread starts (or at the first call, should another
// program part's static set-up lock a mutex before this one's has run).
LockFunction gRealLock = reinterpret_cast<LockFunction>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
// Looked up during static set-up. A lock taken before this has run finds the pointer still null
// and looks it up itself.
CreateFunction gRealCreate = reinterpret_cast<CreateFunction>(dlsym(RTLD_NEXT, "pthread_create"));
} // namespace

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex)
{
  // Counted before the call, so a free mutex counts the same as a contended one.
  ++tLocks;
  if (gRealLock == nullptr)
    gRealLock = reinterpret_cast<LockFunction>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
  return gRealLock(mutex);
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument)
{
  ++tThreadStarts;
  if (gRealCreate == nullptr)
    gRealCreate = reinterpret_cast<CreateFunction>(dlsym(RTLD_NEXT, "pthread_create"));
  return gRealCreate(thread, attributes, start, argument);
}
#else
bool BlockingCallCounter::available() { return false; }
#endif
