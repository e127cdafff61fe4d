/*
 * Tests how ChartFrame maps its chart points, from 20 Hz to 20 kHz, onto spectrum bins. It also
 * covers how input and output spectra become dB with a -120 floor, how points without a bin of
 * their own are interpolated, and the JSON that ToJson makes for the page.
 */
#include "editor/ChartFrame.h"

#include "platform/JsonText.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace ChartFrame;

namespace
{
// Every bin of each spectrum holds one value, so a point's level is the same whichever bins it
// covers.
Spectra constant(double in, double out)
{
  Spectra s;
  s.in.fill(in);
  s.out.fill(out);
  return s;
}

// A chain response of 1 everywhere, which the eq curve shows as 0 dB.
const auto flatChain = [](double) { return 1.0; };
} // namespace

TEST(ChartFrame, PointsRunFrom20HzTo20kHzInTenthsOfAHertz)
{
  const std::pair<int, double> points[] = {{0, 20.0}, {1, 20.5}, {2, 21.1}, {127, 623.9}, {128, 641.0}, {255, 20000.0}};
  for (const auto& [i, hz] : points)
    EXPECT_DOUBLE_EQ(PointFrequency(i), hz) << i;
  // The expected bins match hz / (rate / 8192) rounded down: 20000 / (44100 / 8192) is 3715.3, and
  // 20 / (48000 / 8192) is 3.4.
  EXPECT_EQ(PointBin(255, 44100.0), 3715);
  EXPECT_EQ(PointBin(255, 8000.0), 4095); // limited to the last bin
  EXPECT_EQ(PointBin(0, 48000.0), 3);
}

TEST(ChartFrame, MeasuredPointsByRate)
{
  // Fewer points are measured as the rate rises, since each bin widens and more low points fall on
  // the same bin.
  const std::pair<double, int> rates[] = {{44100.0, 204}, {48000.0, 202}, {96000.0, 177}};
  for (const auto& [rate, measured] : rates)
    EXPECT_EQ(Compute(constant(1.0, 0.5), rate, flatChain).measuredPoints, measured) << rate;
}

TEST(ChartFrame, PointsSharingABinAreInterpolatedBetweenTheirMeasuredNeighbours)
{
  // At 48 kHz point 0 covers bins 0 to 3, point 1 falls on bin 3 again, point 2 covers bin 4.
  Spectra s;
  for (int k = 0; k < kBins; ++k)
  {
    // Levels rise with the bin index, so a point's reading shows which bin it came from; output is
    // twice input, 6.02 dB above it at every point.
    s.in[k] = k + 1.0;
    s.out[k] = 2.0 * (k + 1.0);
  }
  const Frame f = Compute(s, 48000.0, flatChain);
  // Point 0 reads level 4, the value at bin 3.
  EXPECT_NEAR(f.in[0], 20.0 * std::log10(4.0), 1e-9);
  EXPECT_NEAR(f.in[2], 20.0 * std::log10(5.0), 1e-9);
  // Point 1 has no bin of its own, so it takes the mean of its measured neighbours in dB, on both
  // curves.
  EXPECT_NEAR(f.in[1], (f.in[0] + f.in[2]) / 2.0, 1e-12);
  EXPECT_NEAR(f.out[1], (f.out[0] + f.out[2]) / 2.0, 1e-12);
  EXPECT_NEAR(f.out[0] - f.in[0], 20.0 * std::log10(2.0), 1e-9);
}

TEST(ChartFrame, SilenceReadsTheFloorAndTheChainItsLevel)
{
  struct Case
  {
    const char* what;
    double in, out;
  };
  // Output at 1e-10 or input at 1e-11 counts as silence, as does zero: no point is measured, both
  // levels sit at -120 and the eq curve at 0.
  for (const Case c :
       {Case{"both zero", 0.0, 0.0}, Case{"silent output", 1.0, 1e-10}, Case{"silent input", 1e-11, 1.0}})
  {
    const Frame f = Compute(constant(c.in, c.out), 44100.0, flatChain);
    EXPECT_EQ(f.measuredPoints, 0) << c.what;
    for (int i = 0; i < kPoints; ++i)
    {
      ASSERT_EQ(f.in[i], -120.0) << c.what;
      ASSERT_EQ(f.out[i], -120.0) << c.what;
      ASSERT_EQ(f.eq[i], 0.0) << c.what;
    }
  }
  // Very quiet but measured: raised to the floor.
  const Frame quiet = Compute(constant(1e-9, 1e-9), 44100.0, flatChain);
  // 20 log10(1e-9) is -180 dB, below the floor, so it reads -120.
  EXPECT_EQ(quiet.in[100], -120.0);

  // One measured point: every other point takes its levels.
  Spectra one;
  // Only bin 1000 is non-zero, and 20 log10(0.1) is -20 dB; both ends of the chart take it, having
  // no second point to interpolate towards.
  one.in[1000] = one.out[1000] = 0.1;
  const Frame single = Compute(one, 44100.0, flatChain);
  EXPECT_EQ(single.measuredPoints, 1);
  EXPECT_NEAR(single.in[0], -20.0, 1e-9);
  EXPECT_NEAR(single.out[255], -20.0, 1e-9);
}

TEST(ChartFrame, JsonCarriesFourArraysAndNullForAZeroChain)
{
  // Below 1 kHz the chain is 0, whose dB is minus infinity; ToJson writes null there, and 0.0
  // where the chain is 1.
  const Frame f = Compute(constant(1.0, 1.0), 44100.0, [](double hz) { return hz < 1000.0 ? 0.0 : 1.0; });
  const nlohmann::json j = ToJson(f);
  const std::string text = JsonText(j);
  // rfind at position 0 tests a prefix. nlohmann::json keeps object keys sorted, so eq comes
  // first, then freqs, in and out.
  EXPECT_EQ(text.rfind("{\"eq\":[null,", 0), 0u);
  EXPECT_EQ(j["eq"][255].dump(), "0.0");
  EXPECT_NE(text.find("\"freqs\":[20.0,20.5,21.1,"), std::string::npos);
  EXPECT_NE(text.find("],\"in\":[0.0,"), std::string::npos);
  EXPECT_NE(text.find("],\"out\":["), std::string::npos);
  for (const char* key : {"eq", "freqs", "in", "out"})
    EXPECT_EQ(j[key].size(), 256u) << key;
}
