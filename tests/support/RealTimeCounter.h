#pragma once

#include "tests/support/AllocationCounter.h"
#include "tests/support/LockWaitCounter.h"
#include "tests/support/ThreadStartCounter.h"

#include <array>
#include <cstddef>
#include <string>

// What an audio callback must never do, as counted by RealTimeCounter. Sums of several calls add up with +=.
struct RealTimeCounts
{
  std::size_t newAllocations = 0; // operator new
  std::size_t cAllocations = 0;   // malloc, calloc, realloc and the aligned forms (C libraries such as libebur128)
  std::array<std::size_t, LockWaitCounter::kWaitKinds> waits{};
  std::size_t lockCalls = 0; // blocking lock calls, whether they waited or not
  std::size_t threadStarts = 0;
  // Wait for nothing, but may enter the kernel (a system call the audio thread must not make).
  std::size_t wakes = 0;

  std::size_t allocations() const { return newAllocations + cAllocations; }
  std::size_t allWaits() const;
  // No allocation, no blocking lock call, no wait, no thread start and no wake.
  bool clean() const
  {
    return allocations() == 0 && lockCalls == 0 && allWaits() == 0 && threadStarts == 0 && wakes == 0;
  }
  RealTimeCounts& operator+=(const RealTimeCounts& other);
  // "12 allocations (10 new, 2 C), 6 lock calls, 1 waits (1 held lock), 0 thread starts, 0 wakes".
  std::string text() const;
  // Only what is not 0: "8 lock calls, 1 thread starts" ("" when nothing was counted).
  std::string brief() const;
};

// Counts, on the calling thread while it lives, what an audio callback must never do: allocations, blocking
// lock calls, waits for another thread and thread starts (AllocationCounter, LockWaitCounter and ThreadStartCounter
// together). Armed around the plug-in's own call only, so that the host's work around it is not counted:
//
//     RealTimeCounts counts;
//     {
//       RealTimeCounter counter;
//       processor->process(data);
//       counts = counter.counts();
//     }
//
// The counters stand in for the C library's functions in the program that links them. A library the program
// loads with dlopen (the VST3 module) is bound to them only when the program exports them: every program that
// links this counter does so, with the list of names in interposed-symbols.list. Not in sanitizer builds (see
// available()).
class RealTimeCounter
{
public:
  RealTimeCounts counts() const;
  // Whether every kind is counted: not in the sanitizer builds, whose runtimes own malloc and the thread calls.
  static bool available();

private:
  AllocationCounter mAllocations;
  LockWaitCounter mWaits;
  ThreadStartCounter mStarts;
};
