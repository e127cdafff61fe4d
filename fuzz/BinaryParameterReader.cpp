// The framework's binary parameter reader on arbitrary bytes and start positions.
#include "fuzz/FuzzPlugin.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 4 || size > (1u << 16))
    return 0;
  // The first four bytes choose the start position: near the chunk, or anywhere an int reaches.
  int32_t raw = 0;
  std::memcpy(&raw, data, 4);
  const int startPos = (raw & 1) ? raw : (raw >> 1) % 64;
  IByteChunk chunk;
  chunk.PutBytes(data + 4, static_cast<int>(size - 4));

  FuzzPlugin plugin;
  const int end = plugin.UnserializeParams(chunk, startPos);
  if (startPos < 0)
  {
    if (end != -1)
      std::abort();
  }
  else if (end < startPos || (end - startPos) % 8 != 0 || (end > startPos && end > chunk.Size()) ||
           (end - startPos) / 8 > plugin.NParams())
    std::abort();
  plugin.CheckParameters();

  // The default state reader takes the same road and notifies every parameter.
  plugin.ReadStateChunk(chunk, startPos);
  plugin.CheckParameters();
  return 0;
}
