#pragma once

#include <cstddef>

// Counts heap allocations made through the global operator new and malloc-free
// paths of the C++ runtime, so that a test can prove that a real-time path
// allocates nothing:
//
//     AllocationCounter counter;
//     band.process(buffers, frames);
//     EXPECT_EQ(counter.allocations(), 0u);
//
// Counting is per thread: allocations made by other threads while a counter is
// alive are not counted against it. Counters may nest.
class AllocationCounter
{
public:
  AllocationCounter();
  ~AllocationCounter();
  AllocationCounter(const AllocationCounter&) = delete;
  AllocationCounter& operator=(const AllocationCounter&) = delete;

  // Allocations on this thread since construction.
  std::size_t allocations() const;
  // C allocations (malloc, calloc, realloc, aligned and memalign forms) on this thread since construction,
  // such as a C library makes. Counted only where the test binary can replace malloc: not in the
  // sanitizer builds, whose runtimes own malloc (see countsCAllocations).
  std::size_t cAllocations() const;
  static bool countsCAllocations();

private:
  std::size_t mStart;
  std::size_t mCStart;
};
