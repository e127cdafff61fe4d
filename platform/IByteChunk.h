#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

// A growable block of bytes: the framework's carrier of state chunks, presets and program files.
//
// Values go in and come out in the host's byte order (little-endian on every machine this builds for);
// program files convert their big-endian header themselves. Reads are bounds-checked: a read that would
// reach outside the chunk, or that starts at a negative position, returns -1 and leaves its destination
// untouched. Positions and sizes are int, as the state-chunk hooks pass them.
//
// Threads: none of its own; one owner at a time. Growing allocates.
class IByteChunk
{
public:
  IByteChunk() = default;

  // Appends `size` bytes; returns the new size (the size unchanged for a null source or size <= 0).
  int PutBytes(const void* data, int size);
  // Copies `size` bytes from `startPos` into `out`; returns the position after them, or -1.
  int GetBytes(void* out, int size, int startPos) const;

  // Appends one value of a trivially copyable type (int32_t, double, ...); returns the new size.
  template <typename T> int Put(const T* value)
  {
    static_assert(std::is_trivially_copyable_v<T>);
    return PutBytes(value, static_cast<int>(sizeof(T)));
  }
  // Reads one value at `startPos`; returns the position after it, or -1.
  template <typename T> int Get(T* value, int startPos) const
  {
    static_assert(std::is_trivially_copyable_v<T>);
    return GetBytes(value, static_cast<int>(sizeof(T)), startPos);
  }

  // Appends another chunk's bytes; returns the new size.
  int PutChunk(const IByteChunk& other) { return PutBytes(other.GetData(), other.Size()); }

  // New size in bytes (new bytes are zero); returns it. A negative size empties the chunk.
  int Resize(int newSize);
  void Clear() { mBytes.clear(); }
  int Size() const { return static_cast<int>(mBytes.size()); }
  uint8_t* GetData() { return mBytes.data(); }
  const uint8_t* GetData() const { return mBytes.data(); }

  bool IsEqual(const IByteChunk& other) const { return mBytes == other.mBytes; }

private:
  std::vector<uint8_t> mBytes;
};
