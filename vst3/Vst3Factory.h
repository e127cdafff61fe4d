#pragma once

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/base/ipluginbase.h"

// The VST3 module's front door: the factory a host finds through GetPluginFactory, which describes the maker
// and the one plug-in class, and the class's create function.

// The class identifier's four words; the bytes a host sees are built from them in the platform's order
// (on Linux and macOS all four big-endian, on Windows the COM layout).
inline constexpr Steinberg::uint32 kQuilloTarvelClassIdWords[4] = {0xF2AEE70D, 0x00DE4F4E, 0x51754C6F, 0x6A744478};

// A new plug-in instance, as its audio-processor interface with one reference for the caller. `context` is
// not read. Host thread; throws what the instance factory throws.
Steinberg::FUnknown* CreateVst3Instance(void* context);

extern "C"
{
  // The process-wide factory with one reference for the caller: the existing one, or a new one with the
  // plug-in class registered. Any thread. Null only when memory runs out.
  SMTG_EXPORT_SYMBOL Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory();
}
