// Every band type at every rate, with frequencies, Qs and gains from the
// ordinary to the absurd (a restored state can carry any number): the sound and
// the curve stay finite.
#include "eq/eqBand.h"

#include <climits>
#include <cmath>
#include <complex>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
struct BandSetUp
{
  int type, rate, hz;
  double q, gain;
};

std::string describe(const BandSetUp& s)
{
  return "type " + std::to_string(s.type) + " at " + std::to_string(s.rate) + " Hz: " + std::to_string(s.hz) +
         " Hz, Q " + std::to_string(s.q) + ", " + std::to_string(s.gain) + " dB";
}

// Noise of peak 0.5 with a full-scale click at its start.
std::vector<double> testSignal(int frames)
{
  std::vector<double> x(frames);
  unsigned seed = 1;
  for (double& v : x)
  {
    seed = seed * 1664525u + 1013904223u;
    v = (seed >> 8) / 16777216.0 - 0.5;
  }
  x[0] = 1.0;
  return x;
}

bool allFinite(const std::vector<double>& x)
{
  for (double v : x)
    if (!std::isfinite(v))
      return false;
  return true;
}

// Short signals keep the sweep fast: the first samples after prepare (the
// designs gliding from their defaults), then the settled designs from silence
// (the band switched off and on again starts at its values); that the settled
// designs stay finite on any longer signal follows from their poles, which
// must lie inside the unit circle.
TEST(eqBandSweep, FiniteSoundAndCurveForEveryFiniteSetUp)
{
  const int rates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 192000, 384000};
  const double qs[] = {1e-6, 0.707, 40, 1e300};
  const double gains[] = {-1e6, -24, 0, 24, 1e6};
  const std::vector<double> input = testSignal(256);

  int setUps = 0, failures = 0;
  for (int type = 0; type < kNumBandFilterTypes; ++type)
    for (int rate : rates)
    {
      const int frequencies[] = {0, 20, 1000, rate / 4, rate / 2 - 1, rate, INT_MAX};
      for (int hz : frequencies)
        for (double q : qs)
          for (double gain : gains)
          {
            const BandSetUp s{type, rate, hz, q, gain};
            ++setUps;
            eqBand band;
            band.setNumChannels(1);
            band.setEnabled(true);
            band.setType(type);
            band.setFrequency(hz);
            band.setQ(q);
            band.setGain(gain);
            band.prepare(rate);

            std::vector<double> gliding(input.begin(), input.begin() + 64);
            double* channels[] = {gliding.data(), nullptr};
            band.process(channels, 64);

            band.setEnabled(false);
            band.process(channels, 1);
            band.setEnabled(true);
            std::vector<double> settled = input;
            channels[0] = settled.data();
            band.process(channels, static_cast<int>(settled.size()));

            double largestPole = 0.0;
            for (const Dsp::PoleZeroStage& stage : band.mainDesign(type, 0)->getPoleZeros())
              largestPole = std::max({largestPole, std::abs(stage.poles.first), std::abs(stage.poles.second)});

            bool curveFinite = true;
            const double curveAt[] = {0, 1, 20, 1000, rate / 4.0, rate / 2.0 - 1, double(rate), 20000, INT_MAX};
            for (double f : curveAt)
              curveFinite = curveFinite && std::isfinite(band.getMagnitude(f));
            for (int i = 0; i < 32; ++i)
              curveFinite = curveFinite && std::isfinite(band.getMagnitude(20.0 * std::pow(1000.0, i / 31.0)));

            const bool ok = allFinite(gliding) && allFinite(settled) && largestPole < 1.0 && curveFinite;
            if (!ok && ++failures <= 20)
              ADD_FAILURE() << describe(s) << ": gliding " << allFinite(gliding) << ", settled " << allFinite(settled)
                            << ", largest pole " << largestPole << ", curve " << curveFinite;
          }
    }
  EXPECT_EQ(setUps, 15 * 11 * 7 * 4 * 5);
  EXPECT_EQ(failures, 0) << "of " << setUps << " set-ups";
}
} // namespace
