/*
 * A ring of cells addressed by position & mMask: producers claim a position with a
 * compare-exchange on mWritePos, the consumer advances mReadPos the same way, and each cell's
 * sequence number hands it from writer to reader and back without a lock.
 */
#include "platform/ParamChangeQueue.h"

#include <bit>
#include <cstdint>

ParamChangeQueue::ParamChangeQueue(std::size_t capacity)
{
  // A capacity of 0 or 1 gives 2 cells and 5 gives 8, so pos & mMask wraps every position onto a
  // cell.
  const std::size_t size = std::bit_ceil(capacity < 2 ? std::size_t{2} : capacity);
  mCells = std::make_unique<Cell[]>(size);
  mMask = size - 1;
  for (std::size_t i = 0; i < size; ++i)
    mCells[i].sequence.store(i, std::memory_order_relaxed);
}

bool ParamChangeQueue::Push(const Change& change)
{
  std::size_t pos = mWritePos.load(std::memory_order_relaxed);
  Cell* cell = nullptr;
  while (true)
  {
    cell = &mCells[pos & mMask];
    const std::size_t sequence = cell->sequence.load(std::memory_order_acquire);
    const auto diff = static_cast<std::intptr_t>(sequence) - static_cast<std::intptr_t>(pos);
    if (diff == 0)
    {
      if (mWritePos.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed))
        break;
    }
    else if (diff < 0)
      return false; // the consumer has not emptied this cell yet: full
    else
      pos = mWritePos.load(std::memory_order_relaxed);
  }
  cell->change = change;
  cell->sequence.store(pos + 1, std::memory_order_release);
  return true;
}

bool ParamChangeQueue::Pop(Change& change)
{
  std::size_t pos = mReadPos.load(std::memory_order_relaxed);
  Cell* cell = nullptr;
  while (true)
  {
    cell = &mCells[pos & mMask];
    const std::size_t sequence = cell->sequence.load(std::memory_order_acquire);
    const auto diff = static_cast<std::intptr_t>(sequence) - static_cast<std::intptr_t>(pos + 1);
    if (diff == 0)
    {
      if (mReadPos.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed))
        break;
    }
    else if (diff < 0)
      return false; // nothing written here yet: empty
    else
      pos = mReadPos.load(std::memory_order_relaxed);
  }
  change = cell->change;
  // pos + size frees the cell for the producer one lap later: with 4 cells, a cell read at
  // position 1 gets 5, the next write position that maps to it.
  cell->sequence.store(pos + mMask + 1, std::memory_order_release);
  return true;
}
