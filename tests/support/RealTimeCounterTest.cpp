#include "tests/support/RealTimeCounter.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <mutex>
#include <pthread.h>
#include <semaphore.h>
#include <semaphore>
#include <shared_mutex>
#include <thread>

// The real-time proofs of the audio call stand on these counts: each kind of wait must be seen when it happens,
// on the thread that waited, and nothing when a call waits for nothing.

namespace
{
using Wait = LockWaitCounter::Wait;
using namespace std::chrono_literals;

bool SkipWithoutCounters() { return !RealTimeCounter::available(); }

// Counts `wait` on this thread while a helper thread runs `other`; the helper starts before the count.
template <typename Other, typename Waiting> RealTimeCounts CountBeside(Other other, Waiting wait)
{
  std::atomic<bool> ready{false};
  std::thread helper(
      [&]
      {
        other(ready);
        ready = true; // for helpers that never set it
      });
  while (!ready)
    std::this_thread::yield();
  RealTimeCounts counts;
  {
    RealTimeCounter counter;
    wait();
    counts = counter.counts();
  }
  helper.join();
  return counts;
}

std::size_t Of(const RealTimeCounts& counts, Wait kind) { return counts.waits[static_cast<std::size_t>(kind)]; }
} // namespace

TEST(RealTimeCounter, CountsNothingForWorkThatWaitsForNothing)
{
  if (SkipWithoutCounters())
    GTEST_SKIP() << "not counted in sanitizer builds";
  std::mutex mutex;
  std::shared_mutex shared;
  std::condition_variable condition;
  std::counting_semaphore<4> semaphore(1);
  RealTimeCounter counter;
  {
    std::lock_guard<std::mutex> free(mutex);
    std::shared_lock<std::shared_mutex> reading(shared);
  }
  semaphore.acquire(); // available: taken at once
  condition.notify_one();
  const RealTimeCounts counts = counter.counts();
  EXPECT_EQ(counts.allWaits(), 0u) << counts.text();
  EXPECT_EQ(counts.allocations() + counts.threadStarts, 0u) << counts.text();
  // Free locks wait for nothing, but each blocking call is counted: the next one may meet the lock held.
  EXPECT_EQ(counts.lockCalls, 2u) << counts.text();
}

// Each kind of wait, against a helper thread that holds what is waited for (for about 30 ms).
TEST(RealTimeCounter, CountsEveryKindOfWait)
{
  if (SkipWithoutCounters())
    GTEST_SKIP() << "not counted in sanitizer builds";
  {
    std::mutex mutex;
    const RealTimeCounts counts = CountBeside(
        [&](std::atomic<bool>& ready)
        {
          std::lock_guard<std::mutex> lock(mutex);
          ready = true;
          std::this_thread::sleep_for(30ms);
        },
        [&] { std::lock_guard<std::mutex> lock(mutex); });
    EXPECT_EQ(Of(counts, Wait::kLock), 1u) << "mutex: " << counts.text();
    EXPECT_EQ(counts.lockCalls, 1u) << "mutex: " << counts.text();
  }
  {
    std::shared_mutex shared;
    const RealTimeCounts counts = CountBeside(
        [&](std::atomic<bool>& ready)
        {
          std::unique_lock<std::shared_mutex> writing(shared);
          ready = true;
          std::this_thread::sleep_for(30ms);
        },
        [&] { std::shared_lock<std::shared_mutex> reading(shared); });
    EXPECT_EQ(Of(counts, Wait::kLock), 1u) << "read-write lock: " << counts.text();
  }
  {
    std::mutex mutex;
    std::condition_variable condition;
    bool signalled = false;
    const RealTimeCounts counts = CountBeside(
        [&](std::atomic<bool>& ready)
        {
          ready = true;
          std::this_thread::sleep_for(30ms);
          std::lock_guard<std::mutex> lock(mutex);
          signalled = true;
          condition.notify_one();
        },
        [&]
        {
          std::unique_lock<std::mutex> lock(mutex);
          condition.wait(lock, [&] { return signalled; });
        });
    EXPECT_GE(Of(counts, Wait::kCondition), 1u) << "condition variable: " << counts.text();
  }
  {
    // A C++20 semaphore waits on a futex.
    std::binary_semaphore semaphore(0);
    const RealTimeCounts counts = CountBeside(
        [&](std::atomic<bool>& ready)
        {
          ready = true;
          std::this_thread::sleep_for(30ms);
          semaphore.release();
        },
        [&] { semaphore.acquire(); });
    EXPECT_GE(Of(counts, Wait::kFutex), 1u) << "C++ semaphore: " << counts.text();
  }
  {
    sem_t semaphore;
    sem_init(&semaphore, 0, 0);
    const RealTimeCounts counts = CountBeside(
        [&](std::atomic<bool>& ready)
        {
          ready = true;
          std::this_thread::sleep_for(30ms);
          sem_post(&semaphore);
        },
        [&] { sem_wait(&semaphore); });
    sem_destroy(&semaphore);
    EXPECT_EQ(Of(counts, Wait::kSemaphore), 1u) << "POSIX semaphore: " << counts.text();
  }
  {
    const RealTimeCounts counts = CountBeside([](std::atomic<bool>&) {}, [] { std::this_thread::sleep_for(1ms); });
    EXPECT_EQ(Of(counts, Wait::kSleep), 1u) << "sleep: " << counts.text();
  }
}

// A wake enters the kernel whether or not anyone sleeps: a notify always counts; a mutex's unlock only when
// another thread waits for it, which is when the C library makes the system call.
TEST(RealTimeCounter, CountsWakes)
{
  if (SkipWithoutCounters())
    GTEST_SKIP() << "not counted in sanitizer builds";
  {
    std::condition_variable condition;
    RealTimeCounter counter;
    condition.notify_one();
    EXPECT_EQ(counter.counts().wakes, 1u) << "notify: " << counter.counts().text();
    EXPECT_FALSE(counter.counts().clean());
  }
  for (const bool recursive : {false, true})
  {
    std::mutex plain;
    std::recursive_mutex nested;
    const auto lock = [&] { recursive ? nested.lock() : plain.lock(); };
    const auto unlock = [&] { recursive ? nested.unlock() : plain.unlock(); };
    const auto tryLock = [&] { return recursive ? nested.try_lock() : plain.try_lock(); };
    std::size_t freeWakes = 0, contendedWakes = 0;
    {
      RealTimeCounter counter;
      ASSERT_TRUE(tryLock());
      unlock();
      freeWakes = counter.counts().wakes;
    }
    ASSERT_TRUE(tryLock());
    std::atomic<bool> waiting{false};
    std::thread waiter(
        [&]
        {
          waiting = true;
          lock();
          unlock();
        });
    while (!waiting)
      std::this_thread::yield();
    std::this_thread::sleep_for(30ms); // the waiter is asleep on the mutex by now
    {
      RealTimeCounter counter;
      unlock();
      contendedWakes = counter.counts().wakes;
    }
    waiter.join();
    EXPECT_EQ(freeWakes, 0u) << (recursive ? "recursive" : "plain") << " mutex, free";
    EXPECT_EQ(contendedWakes, 1u) << (recursive ? "recursive" : "plain") << " mutex, waited for";
  }
}

TEST(RealTimeCounter, CountsThreadStartsAndJoinsOnTheStartingThreadOnly)
{
  if (SkipWithoutCounters())
    GTEST_SKIP() << "not counted in sanitizer builds";
  RealTimeCounts counts;
  {
    RealTimeCounter counter;
    std::thread worker(
        []
        {
          // Its own waits and threads are its own.
          std::this_thread::sleep_for(30ms);
          std::thread([] {}).join();
        });
    worker.join(); // still running: a wait
    counts = counter.counts();
  }
  EXPECT_EQ(counts.threadStarts, 1u) << counts.text();
  EXPECT_EQ(Of(counts, Wait::kJoin), 1u) << counts.text();
  EXPECT_EQ(Of(counts, Wait::kSleep), 0u) << counts.text();
}

// A library loaded with dlopen (the VST3 module) binds its calls to the first definition in the program's
// global scope: the counters' stand-ins must be exported for the module's calls to be counted.
TEST(RealTimeCounter, StandInsAreWhatLoadedLibrariesBindTo)
{
  if (SkipWithoutCounters())
    GTEST_SKIP() << "not counted in sanitizer builds";
  Dl_info self{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&SkipWithoutCounters), &self), 0);
  for (const char* name : {"malloc", "calloc", "realloc", "aligned_alloc", "_Znwm", "_ZnwmSt11align_val_t",
                           "pthread_mutex_lock", "pthread_mutex_unlock", "pthread_cond_wait", "pthread_cond_clockwait",
                           "sem_wait", "syscall", "nanosleep", "pthread_join", "pthread_create"})
  {
    void* bound = dlsym(RTLD_DEFAULT, name);
    Dl_info where{};
    ASSERT_NE(bound, nullptr) << name;
    ASSERT_NE(dladdr(bound, &where), 0) << name;
    EXPECT_EQ(where.dli_fbase, self.dli_fbase) << name << " is bound to " << where.dli_fname;
  }
}
