#pragma once

#include "platform/IByteChunk.h"

#include <string>

// One preset slot of the framework: a name and the state chunk that restores it. A slot is empty until a
// preset maker fills it.
struct IPreset
{
  std::string name;
  IByteChunk chunk;
  bool initialized = false;
};
