/*
 * Reads and writes the state frame, an int32 length then that many text bytes: the reader returns
 * the end position and the text, and the writer appends both.
 */
#include "plugin/StateChunkFrame.h"

#include <algorithm>
#include <limits>

StateChunkText ReadStateChunkText(const IByteChunk& chunk, int pos)
{
  StateChunkText frame;
  int32_t length = 0;
  if (pos < 0 || chunk.Get(&length, pos) < 0)
    return frame;
  // 64-bit sums: a length read from a corrupt chunk can be anything an int32 holds.
  const int64_t end = static_cast<int64_t>(pos) + 4 + length;
  // Wraps rather than overflows past the int range; pos 10 with length 20 gives 34.
  frame.result = static_cast<int>(static_cast<uint32_t>(end));
  if (length >= 1 && end <= chunk.Size())
  {
    const auto* first = reinterpret_cast<const char*>(chunk.GetData()) + pos + 4;
    const auto* last = first + length;
    frame.text.assign(first, std::find(first, last, '\0'));
  }
  return frame;
}

void AppendStateChunkText(IByteChunk& chunk, std::string_view text)
{
  // Appends nothing when the frame would take the chunk past an int's count.
  if (static_cast<int64_t>(chunk.Size()) + 4 + static_cast<int64_t>(text.size()) > std::numeric_limits<int>::max())
    return;
  const auto length = static_cast<int32_t>(text.size());
  chunk.Put(&length);
  chunk.PutBytes(text.data(), length);
}
