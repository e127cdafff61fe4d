// preferences.json with arbitrary contents, read by the plug-in from its per-user folder; what it read saves and
// reads back unchanged.
#include "fuzz/FuzzQuilloTarvel.h"
#include "platform/FileBytes.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > (1u << 20))
    return 0;
  static const FuzzQuilloTarvel::Session session;

  IByteChunk file;
  file.PutBytes(data, static_cast<int>(size));
  if (!WriteFileBytes(session.plugin->UserFolder() + "/preferences.json", file))
    std::abort();
  const Preferences read = session.plugin->LoadPreferences();
  if (!std::isfinite(read.tilt))
    std::abort();
  session.plugin->SavePreferences(read);
  if (!(session.plugin->LoadPreferences() == read))
    std::abort();
  return 0;
}
