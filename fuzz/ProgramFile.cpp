// Program files (.fxp) from outside: the header reader, then the whole load through a plug-in.
#include "platform/ProgramFile.h"

#include "fuzz/FuzzPlugin.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > (1u << 20))
    return 0;
  IByteChunk file;
  file.PutBytes(data, static_cast<int>(size));

  const auto contents = ProgramFile::Read(file, MakeFourCharCode("diRo"));
  if (contents && contents->form == ProgramFile::Contents::Form::kChunk &&
      (contents->statePos < 60 || contents->statePos > file.Size()))
    std::abort();

  FuzzPlugin plugin;
  const bool loaded = plugin.LoadProgramFromChunk(file);
  if (loaded != contents.has_value())
    std::abort();
  plugin.CheckParameters();
  // What was loaded writes out again as a file the reader accepts.
  IByteChunk again;
  plugin.WriteProgramFile(again);
  if (!ProgramFile::Read(again, plugin.GetUniqueID()))
    std::abort();
  return 0;
}
