#include "tests/support/AllocationCounter.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The allocation-free proofs of the audio path stand on this counter, so it
// must see every kind of allocation and only this thread's.
TEST(AllocationCounter, CountsEveryFormOfNew)
{
  AllocationCounter counter;
  auto single = std::make_unique<int>(1);
  auto array = std::make_unique<double[]>(64);
  std::vector<float> grown(1000);
  struct alignas(64) Wide
  {
    double v[8];
  };
  auto aligned = std::make_unique<Wide>();
  EXPECT_EQ(counter.allocations(), 4u);
}

TEST(AllocationCounter, IgnoresWorkWithoutHeapAndOtherThreads)
{
  std::vector<int> reserved;
  reserved.reserve(16);
  AllocationCounter counter;
  for (int i = 0; i < 16; ++i)
    reserved.push_back(i);
  std::thread([] { std::vector<std::string> other(100, std::string(100, 'x')); }).join();
  // Starting the thread itself may allocate its state on this thread.
  const auto afterThread = counter.allocations();
  AllocationCounter inner;
  reserved.pop_back();
  EXPECT_EQ(inner.allocations(), 0u);
  EXPECT_LE(afterThread, 2u);
}

// A C library allocates with malloc and its relatives, not with new.
TEST(AllocationCounter, CountsCAllocationsWhereTheBuildAllows)
{
  if (!AllocationCounter::countsCAllocations())
    GTEST_SKIP() << "C allocations are not counted in this build (a sanitizer runtime owns malloc, or the C "
                    "library is not glibc)";
#if !defined(_WIN32) // the Windows C runtime has no aligned_alloc; nothing is counted there anyway
  // Kept where the compiler cannot see them unused (it may drop a malloc and free pair otherwise).
  static void* volatile kept[3];
  AllocationCounter counter;
  kept[0] = std::malloc(100);
  kept[1] = std::calloc(4, 8);
  kept[0] = std::realloc(kept[0], 1000);
  kept[2] = std::aligned_alloc(64, 128);
  auto viaNew = std::make_unique<int>(3);
  const std::size_t c = counter.cAllocations(), cpp = counter.allocations();
  for (void* p : kept)
    std::free(p);
  EXPECT_EQ(c, 4u);
  EXPECT_EQ(cpp, 1u);
#endif
}
