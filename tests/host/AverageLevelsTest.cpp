#include "host/AverageLevels.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

namespace
{
AudioData sines(int rate, double seconds, std::initializer_list<std::pair<double, double>> hzAndAmplitude)
{
  AudioData audio;
  audio.sampleRate = rate;
  audio.channels.assign(2, std::vector<double>(static_cast<std::size_t>(seconds * rate)));
  for (std::size_t i = 0; i < audio.channels[0].size(); ++i)
  {
    double x = 0.0;
    for (const auto& [hz, amplitude] : hzAndAmplitude)
      x += amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate);
    audio.channels[0][i] = audio.channels[1][i] = x;
  }
  return audio;
}
} // namespace

// A sine reads its own level (0 dB at full scale) at any frequency, two sines 20 dB apart read 20 dB apart,
// a frequency without content reads far below, and silence reads the floor.
TEST(AverageLevels, ReadsRelativeLevelsOfSinesAndTheFloorOfSilence)
{
  for (int rate : {44100, 96000})
  {
    SCOPED_TRACE(rate);
    const AverageLevels spectrum(sines(rate, 2.0, {{500.0, 0.5}, {4000.0, 0.05}}));
    EXPECT_NEAR(spectrum.levelDb(500.0), 20.0 * std::log10(0.5), 0.5);
    EXPECT_NEAR(spectrum.levelDb(4000.0), 20.0 * std::log10(0.05), 0.5);
    EXPECT_LT(spectrum.levelDb(1500.0), spectrum.levelDb(500.0) - 60.0);
  }
  EXPECT_EQ(AverageLevels(sines(48000, 0.5, {})).levelDb(1000.0), -200.0);
  // A file shorter than one analysis frame is still analysed.
  EXPECT_GT(AverageLevels(sines(48000, 0.05, {{1000.0, 0.5}})).levelDb(1000.0), -40.0);
}
