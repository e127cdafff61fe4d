#include "plugin/QuilloTarvel.h"

// Placeholder until the JSON state chunk arrives: the framework's binary parameter format, read between two
// blocks.

bool QuilloTarvel::WriteStateChunk(IByteChunk& chunk)
{
  bool written = false;
  RunBetweenBlocks([&] { written = Plugin::WriteStateChunk(chunk); });
  return written;
}

int QuilloTarvel::ReadStateChunk(const IByteChunk& chunk, int startPos)
{
  int result = -1;
  RunBetweenBlocks([&] { result = Plugin::ReadStateChunk(chunk, startPos); });
  return result;
}
