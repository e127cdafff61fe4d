#include "platform/HalfBandFilter.h"

#include <cmath>
#include <complex>
#include <gtest/gtest.h>
#include <numbers>

namespace
{
// H(e^jw) = (A0(z^2) + z^-1 A1(z^2)) / 2 at f cycles per sample of the higher rate, from the coefficients alone.
std::complex<double> response(double f)
{
  const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * f), z2 = z1 * z1;
  std::complex<double> a0 = 1.0, a1 = 1.0;
  for (int i = 0; i < HalfBand::kNumCoefficients; ++i)
  {
    const double a = HalfBand::kCoefficients[static_cast<std::size_t>(i)];
    (i % 2 == 0 ? a0 : a1) *= (a + z2) / (1.0 + a * z2);
  }
  return 0.5 * (a0 + z1 * a1);
}

double dB(std::complex<double> h) { return 20.0 * std::log10(std::abs(h)); }
} // namespace

TEST(HalfBandFilter, CoefficientsGiveTheDesignedPassAndStopBands)
{
  // Dense over both bands (higher rate): pass band to 0.2275, stop band from 0.2725, half power at 0.25.
  for (int i = 0; i <= 2000; ++i)
  {
    const double pass = 0.2275 * i / 2000;
    ASSERT_NEAR(dB(response(pass)), 0.0, 1e-9) << "at " << pass;
    const double stop = 0.2725 + (0.5 - 0.2725) * i / 2000;
    ASSERT_LE(dB(response(stop)), -141.0) << "at " << stop;
  }
  EXPECT_NEAR(std::abs(response(0.25)), std::sqrt(0.5), 1e-12);
}

TEST(HalfBandFilter, UpThenDownIsTheSquaredResponse)
{
  // An impulse up and down again is H applied twice at the higher rate with every second sample kept; its
  // spectrum, phase included, must match that transfer function at host-rate frequencies on both sides of
  // the host's Nyquist frequency.
  constexpr int n = 2048;
  std::vector<double> x(n, 0.0), up(2 * n), y(n);
  x[0] = 1.0;
  HalfBandUpsampler upsampler;
  HalfBandDownsampler downsampler;
  upsampler.process(x.data(), up.data(), n);
  downsampler.process(up.data(), y.data(), n);
  for (double f : {0.0, 0.1, 0.3, 0.45, 0.6, 0.9}) // host rate
  {
    std::complex<double> measured = 0.0;
    for (int i = 0; i < n; ++i)
      measured += y[static_cast<std::size_t>(i)] * std::polar(1.0, -2.0 * std::numbers::pi * f * i);
    const auto h = response(f / 2);
    // Keeping every second sample adds the response at f/2 and at f/2 + 1/2 of the higher rate.
    const auto expected = h * h + response(0.5 + f / 2) * response(0.5 + f / 2);
    EXPECT_NEAR(std::abs(measured - expected), 0.0, 1e-9) << "at " << f;
  }

  upsampler.reset();
  downsampler.reset();
  std::vector<double> again(n);
  upsampler.process(x.data(), up.data(), n);
  downsampler.process(up.data(), again.data(), n);
  EXPECT_EQ(again, y);
}

// A stereo pair through processPair gives, bit for bit, what each channel gives through its own filter, block
// after block (the state handed back carries on exactly), up and down.
TEST(HalfBandFilter, StereoPairMatchesTwoSingleChannelsBitForBit)
{
  HalfBandUpsampler upPair[2], upSingle[2];
  HalfBandDownsampler downPair[2], downSingle[2];
  double phase = 0.0;
  for (const int n : {1, 7, 64, 512, 3})
  {
    SCOPED_TRACE(n);
    std::vector<double> in[2] = {std::vector<double>(static_cast<std::size_t>(n)),
                                 std::vector<double>(static_cast<std::size_t>(n))};
    for (int i = 0; i < n; ++i, phase += 0.37)
    {
      in[0][static_cast<std::size_t>(i)] = std::sin(phase);
      in[1][static_cast<std::size_t>(i)] = 0.5 * std::cos(1.9 * phase) + 1e-3;
    }
    std::vector<double> upA[2], upB[2], downA[2], downB[2];
    for (int ch = 0; ch < 2; ++ch)
    {
      upA[ch].assign(2 * static_cast<std::size_t>(n), 0.0);
      upB[ch] = upA[ch];
      downA[ch].assign(static_cast<std::size_t>(n), 0.0);
      downB[ch] = downA[ch];
    }
    HalfBandUpsampler::processPair(upPair[0], upPair[1], in[0].data(), in[1].data(), upA[0].data(), upA[1].data(), n);
    HalfBandDownsampler::processPair(downPair[0], downPair[1], upA[0].data(), upA[1].data(), downA[0].data(),
                                     downA[1].data(), n);
    for (int ch = 0; ch < 2; ++ch)
    {
      upSingle[ch].process(in[ch].data(), upB[ch].data(), n);
      downSingle[ch].process(upB[ch].data(), downB[ch].data(), n);
      EXPECT_EQ(upA[ch], upB[ch]) << "channel " << ch;
      EXPECT_EQ(downA[ch], downB[ch]) << "channel " << ch;
    }
  }
}
