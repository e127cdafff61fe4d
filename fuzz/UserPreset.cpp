// User preset files from outside, loaded through the plug-in from its per-user folder: a file the program-file
// reader refuses changes nothing; an accepted one restores a state that writes out again as a file it accepts.
#include "fuzz/FuzzQuilloTarvel.h"
#include "platform/FileBytes.h"
#include "platform/ProgramFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > (1u << 20))
    return 0;
  static const FuzzQuilloTarvel::Session session;
  // Only a loaded file changes the state and the current preset; a refused one leaves the baseline.
  static bool changed = false;
  if (changed)
    session.Reset(true);

  IByteChunk file;
  file.PutBytes(data, static_cast<int>(size));
  if (!WriteFileBytes(session.plugin->UserFolder() + "/Fuzz.fxp", file))
    std::abort();

  // Taken: a program file of this plug-in, unless it holds a state with a value the plug-in never writes.
  const auto contents = ProgramFile::Read(file, session.plugin->GetUniqueID());
  bool accepted = contents.has_value();
  if (accepted && contents->form == ProgramFile::Contents::Form::kChunk)
    accepted = !session.plugin->CheckStateChunk(file, contents->statePos);
  if (session.plugin->LoadUserPreset("Fuzz") != accepted)
    std::abort();
  changed = accepted;
  session.CheckParameters();
  if (accepted)
  {
    IByteChunk again;
    session.plugin->WriteProgramFile(again);
    if (!ProgramFile::Read(again, session.plugin->GetUniqueID()))
      std::abort();
  }
  else
  {
    IByteChunk after;
    session.plugin->WriteStateChunk(after);
    if (!after.IsEqual(session.baseline))
      std::abort();
  }
  session.CheckBlock();
  return 0;
}
