#pragma once

#include <array>
#include <cstdint>

// Repeatable pink-ish noise for tests: white noise from a fixed-seed linear congruential generator through three
// one-pole bands (about -3 dB per octave from 40 Hz to 10 kHz at 44.1 kHz), at about -20 dBFS RMS.
class PinkNoise
{
public:
  explicit PinkNoise(std::uint64_t seed = 12345) : mSeed(seed) {}
  double Next()
  {
    mSeed = mSeed * 6364136223846793005ULL + 1442695040888963407ULL;
    const double white = static_cast<double>(mSeed >> 11) / 9007199254740992.0 * 2 - 1;
    mPink[0] = 0.99765 * mPink[0] + white * 0.0990460;
    mPink[1] = 0.96300 * mPink[1] + white * 0.2965164;
    mPink[2] = 0.57000 * mPink[2] + white * 1.0526913;
    return (mPink[0] + mPink[1] + mPink[2] + white * 0.1848) * 0.1;
  }

private:
  std::uint64_t mSeed;
  std::array<double, 3> mPink{};
};
