#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

// A bounded queue of parameter changes (index, plain value) that several threads may push and one thread
// pops: how the host's changes on its own thread and on the audio thread reach the editor thread in arrival
// order. Lock-free and allocation-free after construction; a push into a full queue fails instead of waiting.
class ParamChangeQueue
{
public:
  struct Change
  {
    int paramIdx = 0;
    double value = 0.0;
  };

  // `capacity` is rounded up to a power of two (at least 2).
  explicit ParamChangeQueue(std::size_t capacity);
  ParamChangeQueue(const ParamChangeQueue&) = delete;
  ParamChangeQueue& operator=(const ParamChangeQueue&) = delete;

  // Any thread, real-time safe. False when the queue is full.
  bool Push(const Change& change);
  // One consumer thread. False when empty.
  bool Pop(Change& change);
  std::size_t Capacity() const { return mMask + 1; }

private:
  // Each cell's sequence number says whose turn it is: equal to the write position when free for the producer
  // that claims that position, position + 1 once filled for the consumer.
  struct Cell
  {
    std::atomic<std::size_t> sequence{0};
    Change change;
  };

  std::unique_ptr<Cell[]> mCells;
  std::size_t mMask = 0;
  alignas(64) std::atomic<std::size_t> mWritePos{0};
  alignas(64) std::atomic<std::size_t> mReadPos{0};
};
