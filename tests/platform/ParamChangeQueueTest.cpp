/*
 * Tests ParamChangeQueue, a bounded first-in-first-out queue of parameter changes. A push is
 * refused when the queue is full, and a pop fails when it is empty. The queue wraps around after
 * draining. Under two producer threads and one consumer, no change from either producer is lost or
 * reordered.
 */
#include "platform/ParamChangeQueue.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

TEST(ParamChangeQueue, FirstInFirstOutUntilFull)
{
  ParamChangeQueue queue(3);
  // A request for 3 slots gives a capacity of 4, so exactly four pushes succeed before the fifth
  // is refused.
  EXPECT_EQ(queue.Capacity(), 4u);
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(queue.Push({i, i * 0.5}));
  EXPECT_FALSE(queue.Push({9, 9.0}));
  ParamChangeQueue::Change change;
  for (int i = 0; i < 4; ++i)
  {
    ASSERT_TRUE(queue.Pop(change));
    EXPECT_EQ(change.paramIdx, i);
    EXPECT_EQ(change.value, i * 0.5);
  }
  EXPECT_FALSE(queue.Pop(change));
  EXPECT_TRUE(queue.Push({7, 1.0})); // wraps around
  ASSERT_TRUE(queue.Pop(change));
  EXPECT_EQ(change.paramIdx, 7);
}

TEST(ParamChangeQueueConcurrency, TwoProducersOneConsumerLoseAndReorderNothing)
{
  // Two host threads (its main thread and its audio thread) push while the editor thread pops.
  constexpr int kPerProducer = 20000;
  ParamChangeQueue queue(64);
  // A refused push is retried after yielding, so each producer gets every value from 0 to
  // kPerProducer-1 in, once and in order.
  auto produce = [&](int producer)
  {
    for (int i = 0; i < kPerProducer; ++i)
      while (!queue.Push({producer, static_cast<double>(i)}))
        std::this_thread::yield();
  };
  std::thread a(produce, 0), b(produce, 1);
  // paramIdx carries the producer number and value its sequence number, so next[p] is the value
  // due next from producer p.
  std::vector<int> next(2, 0);
  int received = 0;
  bool inOrder = true;
  ParamChangeQueue::Change change;
  while (received < 2 * kPerProducer)
  {
    if (!queue.Pop(change))
    {
      std::this_thread::yield();
      continue;
    }
    // Only the order within one producer is checked, since the two producers may interleave
    // freely.
    inOrder = inOrder && change.value == next[static_cast<std::size_t>(change.paramIdx)];
    ++next[static_cast<std::size_t>(change.paramIdx)];
    ++received;
  }
  a.join();
  b.join();
  EXPECT_TRUE(inOrder);
  // Both counters reaching kPerProducer shows that no change was lost.
  EXPECT_EQ(next[0], kPerProducer);
  EXPECT_EQ(next[1], kPerProducer);
}
