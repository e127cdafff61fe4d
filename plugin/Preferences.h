#pragma once

#include <cstdint>

// The editor's display preferences, kept in preferences.json in the per-user folder. A plain record.
struct Preferences
{
  std::int32_t dark = 0;       // colour mode: 0 follows the system, 1 light, 2 dark
  double tilt = 0.0;           // tilt of the chart's spectrum curves, dB per octave
  std::int32_t dbRange = -120; // lowest level of the chart's dB scale
};
