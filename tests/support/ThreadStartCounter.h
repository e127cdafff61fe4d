#pragma once

#include <cstddef>

// Counts the threads the calling thread starts (pthread_create, which std::thread uses), so that a test can prove
// that a real-time path starts none:
//
//     ThreadStartCounter starts;
//     processor->process(data);
//     EXPECT_EQ(starts.starts(), 0u);
//
// Per thread, like AllocationCounter; counters may nest. It stands in for pthread_create in the program that
// links it (and in the libraries it loads, once the program exports it: see RealTimeCounter). Not in sanitizer
// builds (their runtimes stand in for the same function): there available() is false and nothing is counted.
class ThreadStartCounter
{
public:
  ThreadStartCounter();
  ThreadStartCounter(const ThreadStartCounter&) = delete;
  ThreadStartCounter& operator=(const ThreadStartCounter&) = delete;

  // Threads this thread started (or tried to start) since construction.
  std::size_t starts() const;
  static bool available();

private:
  std::size_t mStart;
};
