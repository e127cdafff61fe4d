#include "platform/IByteChunk.h"

#include <limits>

int IByteChunk::PutBytes(const void* data, int size)
{
  if (data == nullptr || size <= 0)
    return Size();
  // Sizes travel as int through the state hooks, so the chunk never grows past what an int can hold.
  if (static_cast<int64_t>(Size()) + size > std::numeric_limits<int>::max())
    return Size();
  const auto* bytes = static_cast<const uint8_t*>(data);
  mBytes.insert(mBytes.end(), bytes, bytes + size);
  return Size();
}

int IByteChunk::GetBytes(void* out, int size, int startPos) const
{
  if (out == nullptr || size < 0 || startPos < 0)
    return -1;
  // 64-bit sum: a position near INT_MAX plus a size must not wrap into range.
  const int64_t end = static_cast<int64_t>(startPos) + size;
  if (end > Size())
    return -1;
  if (size > 0)
    std::memcpy(out, mBytes.data() + startPos, static_cast<std::size_t>(size));
  return static_cast<int>(end);
}

int IByteChunk::Resize(int newSize)
{
  mBytes.resize(newSize > 0 ? static_cast<std::size_t>(newSize) : 0u, 0);
  return Size();
}
