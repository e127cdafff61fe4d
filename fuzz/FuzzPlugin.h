#pragma once

#include "platform/Plugin.h"

#include <cmath>
#include <cstdlib>

// The product's six parameters on the framework's default state format, for the fuzzers: light enough to
// build once per input.
class FuzzPlugin final : public Plugin
{
public:
  static Config MakeConfig()
  {
    Config c;
    c.nParams = 6;
    c.nPresets = 1;
    c.channelIOStr = "1-1 2-2";
    c.pluginName = "FuzzPlugin";
    c.vendorVersion = 0x00010002;
    c.uniqueID = MakeFourCharCode("diRo");
    c.plugDoesChunks = true;
    return c;
  }

  FuzzPlugin() : Plugin(InstanceInfo{}, MakeConfig())
  {
    GetParam(4)->InitBool("Constant loudness", false, "", 16);
    GetParam(5)->InitBool("Bypass", false, "", 16);
    GetParam(0)->InitPercentage("Corrective EQ", 100.0, 0.0, 200.0);
    GetParam(1)->InitPercentage("Tonal Shaping", 100.0, 0.0, 200.0);
    GetParam(2)->InitPercentage("Brightness", 0.0, -100.0, 100.0);
    GetParam(3)->InitPercentage("VShape", 0.0, -100.0, 100.0);
    MakeDefaultPreset();
  }

  // Every value a reader stored must be a number inside its range, and a switch must be 0 or 1.
  void CheckParameters() const
  {
    for (int i = 0; i < NParams(); ++i)
    {
      const IParam* p = GetParam(i);
      const double v = p->Value();
      if (!(v >= p->GetMin() && v <= p->GetMax()))
        std::abort();
      if (p->GetStepped() && v != std::round(v))
        std::abort();
    }
  }
};
