// The plug-in's state reader on arbitrary bytes from arbitrary positions, then what it restored written, read and
// written again, and one audio block through it.
#include "fuzz/FuzzQuilloTarvel.h"
#include "plugin/StateChunkFrame.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 4 || size > (1u << 20))
    return 0;
  static const FuzzQuilloTarvel::Session session;
  session.Reset(false);

  // The first four bytes choose the start position: near the chunk, or anywhere an int reaches.
  int32_t raw = 0;
  std::memcpy(&raw, data, 4);
  const int startPos = (raw & 1) ? raw : (raw >> 1) % 64;
  IByteChunk chunk;
  chunk.PutBytes(data + 4, static_cast<int>(size - 4));

  const int result = session.plugin->ReadStateChunk(chunk, startPos);
  if (result != ReadStateChunkText(chunk, startPos).result)
    std::abort();
  session.CheckParameters();

  // A state that was read as JSON is one the plug-in reads back as it wrote it. (A text that is not JSON sent the
  // read to the binary reader, which only sets parameters.)
  if (nlohmann::json::accept(ReadStateChunkText(chunk, startPos).text))
  {
    IByteChunk written;
    if (!session.plugin->WriteStateChunk(written))
      std::abort();
    if (session.plugin->ReadStateChunk(written, 0) != written.Size())
      std::abort();
    IByteChunk again;
    session.plugin->WriteStateChunk(again);
    if (!again.IsEqual(written))
      std::abort();
  }

  session.CheckBlock();
  return 0;
}
