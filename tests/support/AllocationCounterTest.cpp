#include "tests/support/AllocationCounter.h"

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
