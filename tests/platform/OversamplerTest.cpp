#include "platform/Oversampler.h"

#include "tests/support/AllocationCounter.h"

#include <cmath>
#include <complex>
#include <cstdio>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

namespace
{
constexpr int kBlock = 512;
constexpr int kSettle = 1024;   // host frames before measuring: the slowest section's pole (0.96) has died away
constexpr int kMeasured = 4096; // host frames measured; every test tone sits on a bin of this length
constexpr double kReportedLatency = 5.0; // host samples the plug-in reports while it runs at twice the rate

// Complex amplitude of the component at `cycles` per sample: 1 for cos(2π·cycles·i). Exact (no leakage) for
// tones that complete whole cycles over n samples.
std::complex<double> toneAt(const double* x, int n, double cycles)
{
  std::complex<double> sum = 0.0;
  for (int i = 0; i < n; ++i)
    sum += x[i] * std::polar(1.0, -2.0 * std::numbers::pi * cycles * i);
  return sum * (2.0 / n);
}

double dB(double ratio) { return 20.0 * std::log10(ratio); }

std::vector<double> cosine(int n, double cycles)
{
  std::vector<double> x(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    x[static_cast<std::size_t>(i)] = std::cos(2.0 * std::numbers::pi * cycles * i);
  return x;
}

// Copies the block function's inputs to its outputs, as a chain with no bands enabled does.
void passThrough(double** inputs, double** outputs, int n)
{
  for (int ch = 0; ch < 2; ++ch)
    std::copy(inputs[ch], inputs[ch] + n, outputs[ch]);
}

// Runs one channel (copied to both inputs) through a 2x oversampler in host blocks of `block` frames and
// returns output channel 0.
std::vector<double> run(const std::vector<double>& input, const OversampledBlockFunction& func, int block = kBlock)
{
  Oversampler oversampler(Oversampler::Factor::k2x, 4, 2);
  oversampler.reset(kBlock);
  std::vector<double> left = input, right = input, outLeft(input.size()), outRight(input.size());
  for (std::size_t start = 0; start < input.size(); start += static_cast<std::size_t>(block))
  {
    double* in[] = {left.data() + start, right.data() + start};
    double* out[] = {outLeft.data() + start, outRight.data() + start};
    const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), input.size() - start));
    oversampler.processBlock(in, out, n, 2, 2, func);
  }
  return outLeft;
}

// Test tones as fractions of the host rate, each moved onto the nearest bin of the measured length.
double onBin(double fraction) { return std::round(fraction * kMeasured) / kMeasured; }
} // namespace

TEST(Oversampler, HostRateCallsTheFunctionOnceWithTheCallersOwnBuffers)
{
  Oversampler oversampler(Oversampler::Factor::kNone, 4, 2);
  EXPECT_EQ(oversampler.rateMultiplier(), 1);
  oversampler.reset(kBlock);
  std::vector<double> a(100, 0.25), b(100, 0.5), c(100), d(100);
  double* in[] = {a.data(), b.data()};
  double* out[] = {c.data(), d.data()};
  int calls = 0;
  oversampler.processBlock(in, out, 100, 2, 2,
                           [&](double** inputs, double** outputs, int n)
                           {
                             ++calls;
                             EXPECT_EQ(inputs, in);
                             EXPECT_EQ(outputs, out);
                             EXPECT_EQ(n, 100);
                           });
  EXPECT_EQ(calls, 1);
}

TEST(Oversampler, TwiceTheRateCallsTheFunctionTwiceWithHalvesOfTheUpsampledBlockInItsOwnBuffers)
{
  Oversampler oversampler(Oversampler::Factor::kNone, 4, 2);
  oversampler.setFactor(Oversampler::Factor::k2x);
  EXPECT_EQ(oversampler.factor(), Oversampler::Factor::k2x);
  EXPECT_EQ(oversampler.rateMultiplier(), 2);
  oversampler.reset(kBlock);

  // A constant settles to the same constant at either rate; four input channels, each its own level.
  const int n = 300;
  std::vector<std::vector<double>> inputs(4), outputs(2, std::vector<double>(n));
  for (int ch = 0; ch < 4; ++ch)
    inputs[static_cast<std::size_t>(ch)].assign(n, 0.1 * (ch + 1));
  double* in[] = {inputs[0].data(), inputs[1].data(), inputs[2].data(), inputs[3].data()};
  double* out[] = {outputs[0].data(), outputs[1].data()};

  std::vector<double*> seenInputs;
  std::vector<double> lastUpsampled(4);
  const auto func = [&](double** inputs, double** outputs, int frames)
  {
    EXPECT_EQ(frames, n);
    seenInputs.push_back(inputs[0]);
    for (int ch = 0; ch < 4; ++ch)
    {
      EXPECT_NE(inputs[ch], in[ch]);
      lastUpsampled[static_cast<std::size_t>(ch)] = inputs[ch][frames - 1];
    }
    EXPECT_NE(outputs[0], out[0]);
    passThrough(inputs, outputs, frames);
  };
  for (int block = 0; block < 10; ++block)
    oversampler.processBlock(in, out, n, 4, 2, func);

  ASSERT_EQ(seenInputs.size(), 20u);
  EXPECT_EQ(seenInputs[1], seenInputs[0] + n) << "the second call takes the later half of the same buffer";
  for (int ch = 0; ch < 4; ++ch)
    EXPECT_NEAR(lastUpsampled[static_cast<std::size_t>(ch)], 0.1 * (ch + 1), 1e-12) << "input " << ch;
  EXPECT_NEAR(outputs[0].back(), 0.1, 1e-12);
  EXPECT_NEAR(outputs[1].back(), 0.2, 1e-12);
}

TEST(Oversampler, RoundTripIsFlatWithin0p1dBUpTo0p45OfTheHostRate)
{
  double worst = 0.0;
  for (double fraction : {20.0 / 44100, 0.01, 0.1, 0.25, 0.4, 0.43, 0.44, 0.45})
  {
    const double f = onBin(fraction);
    const auto input = cosine(kSettle + kMeasured, f);
    const auto output = run(input, passThrough);
    const double gain = std::abs(toneAt(output.data() + kSettle, kMeasured, f));
    EXPECT_NEAR(dB(gain), 0.0, 0.1) << "at " << f << " of the host rate";
    worst = std::max(worst, std::abs(dB(gain)));
  }
  std::printf("round trip: largest deviation %.3g dB up to 0.45 of the host rate\n", worst);
}

TEST(Oversampler, ImagesOfTheUpsampledSignalAreAtOrBelowMinus90dB)
{
  double worst = -400.0;
  for (double fraction : {0.01, 0.1, 0.25, 0.4, 0.44, 0.45})
  {
    const double f = onBin(fraction);
    std::vector<double> upsampled;
    const auto capture = [&](double** inputs, double** outputs, int n)
    {
      upsampled.insert(upsampled.end(), inputs[0], inputs[0] + n);
      passThrough(inputs, outputs, n);
    };
    run(cosine(kSettle + kMeasured, f), capture);
    // At twice the rate the tone sits at f/2 cycles per sample and its image at (1 - f)/2.
    const double* measured = upsampled.data() + 2 * kSettle;
    const double tone = std::abs(toneAt(measured, 2 * kMeasured, f / 2));
    const double image = std::abs(toneAt(measured, 2 * kMeasured, (1.0 - f) / 2));
    EXPECT_NEAR(tone, 1.0, 0.012) << "at " << f;
    EXPECT_LE(dB(image / tone), -90.0) << "image of " << f << " at " << 1.0 - f << " of the host rate";
    worst = std::max(worst, dB(image / tone));
  }
  std::printf("images: worst %.1f dB (tones up to 0.45, images from 0.55 of the host rate)\n", worst);
}

TEST(Oversampler, AliasesOfTheDownsampledSignalAreAtOrBelowMinus90dB)
{
  // The block function replaces the signal by a tone above the host's Nyquist frequency, as a nonlinear
  // process would create one; after the way down only its alias at 1 - g of the host rate can remain.
  double worst = -400.0;
  for (double fraction : {0.55, 0.6, 0.75, 0.9, 0.99})
  {
    const double g = onBin(fraction);
    long long frame = 0; // at twice the rate
    const auto makeTone = [&](double** /*inputs*/, double** outputs, int n)
    {
      for (int i = 0; i < n; ++i, ++frame)
        outputs[0][i] = std::cos(2.0 * std::numbers::pi * (g / 2) * static_cast<double>(frame));
    };
    const auto output = run(std::vector<double>(kSettle + kMeasured, 0.0), makeTone);
    const double alias = std::abs(toneAt(output.data() + kSettle, kMeasured, 1.0 - g));
    double power = 0.0;
    for (int i = kSettle; i < kSettle + kMeasured; ++i)
      power += output[static_cast<std::size_t>(i)] * output[static_cast<std::size_t>(i)];
    const double rmsAsPeak = std::sqrt(2.0 * power / kMeasured); // everything that came through
    EXPECT_LE(dB(alias), -90.0) << "alias of " << g << " of the host rate";
    EXPECT_LE(dB(rmsAsPeak), -90.0) << "leakage of " << g;
    worst = std::max(worst, dB(rmsAsPeak));
  }
  std::printf("aliases: worst %.1f dB (tones from 0.55 of the host rate)\n", worst);
}

TEST(Oversampler, GroupDelayAt1kHzIsWithinOneSampleOfTheReportedLatency)
{
  for (double rate : {44100.0, 48000.0})
  {
    // Phase slope between the two bins around 1 kHz.
    const double k1 = std::floor(1000.0 / rate * kMeasured), k2 = k1 + 1;
    double phase[2];
    for (int j = 0; j < 2; ++j)
    {
      const double f = (j == 0 ? k1 : k2) / kMeasured;
      const auto input = cosine(kSettle + kMeasured, f);
      const auto output = run(input, passThrough);
      phase[j] = std::arg(toneAt(output.data() + kSettle, kMeasured, f) / toneAt(input.data() + kSettle, kMeasured, f));
    }
    double difference = phase[1] - phase[0];
    difference = std::remainder(difference, 2.0 * std::numbers::pi);
    const double delay = -difference / (2.0 * std::numbers::pi * (k2 - k1) / kMeasured);
    EXPECT_NEAR(delay, kReportedLatency, 1.0) << "at " << rate << " Hz";
    std::printf("group delay at 1 kHz, %.0f Hz: %.3f host samples\n", rate, delay);
  }
}

TEST(Oversampler, ResultDoesNotDependOnHowTheSignalIsCutIntoBlocks)
{
  // Blocks longer than the reset size (512) are processed in slices; every cut must continue the filters
  // exactly where the previous one ended.
  const auto input = cosine(6000, 0.0123);
  const auto reference = run(input, passThrough, kBlock);
  for (int block : {1, 7, 500, 1000, 6000})
    EXPECT_EQ(run(input, passThrough, block), reference) << "blocks of " << block;

  Oversampler oversampler(Oversampler::Factor::k2x, 4, 2);
  oversampler.reset(256);
  std::vector<double> x(1000), y(1000);
  double* in[] = {x.data(), x.data()};
  double* out[] = {y.data(), y.data()};
  std::vector<int> frames;
  oversampler.processBlock(in, out, 1000, 1, 1, [&](double**, double**, int n) { frames.push_back(n); });
  // The buffers still hold the 512 frames of construction, so the block runs as 512 + 488.
  EXPECT_EQ(frames, (std::vector<int>{512, 512, 488, 488}));
}

TEST(Oversampler, WorksInPlaceAndLeavesUnwrittenOutputsSilent)
{
  // A mono chain: one input, the function writes output 0 only, output 1 must come out silent even after
  // blocks in which it was written.
  Oversampler oversampler(Oversampler::Factor::k2x, 4, 2);
  const int n = 256;
  auto left = cosine(n, 0.05);
  std::vector<double> right(n, 1.0);
  const auto expected = run(left, passThrough, n);
  double* io[] = {left.data(), right.data()};
  bool writeBoth = true;
  const auto func = [&](double** inputs, double** outputs, int frames)
  {
    std::copy(inputs[0], inputs[0] + frames, outputs[0]);
    if (writeBoth)
      std::fill_n(outputs[1], frames, 0.75);
  };
  oversampler.processBlock(io, io, n, 1, 2, func);
  EXPECT_EQ(left, expected);
  EXPECT_NE(right[n - 1], 0.0);
  writeBoth = false;
  for (int block = 0; block < 4; ++block) // the down filter takes a few blocks to ring out the 0.75
    oversampler.processBlock(io, io, n, 1, 2, func);
  for (double v : right)
    ASSERT_LT(std::abs(v), 1e-12);
}

TEST(Oversampler, ResetAndAChangeOfFactorClearTheFilters)
{
  const int n = 64;
  const auto impulse = [&]
  {
    std::vector<double> x(n, 0.0);
    x[0] = 1.0;
    return x;
  }();
  Oversampler fresh(Oversampler::Factor::k2x, 4, 2);
  auto expected = impulse;
  double* io[] = {expected.data(), expected.data()};
  fresh.processBlock(io, io, n, 1, 1, passThrough);

  Oversampler used(Oversampler::Factor::k2x, 4, 2);
  const auto again = [&]
  {
    auto x = impulse;
    double* p[] = {x.data(), x.data()};
    used.processBlock(p, p, n, 1, 1, passThrough);
    return x;
  };
  EXPECT_EQ(again(), expected);
  EXPECT_NE(again(), expected) << "the first impulse still rings";
  used.reset(n);
  EXPECT_EQ(again(), expected);
  again();
  used.setFactor(Oversampler::Factor::kNone);
  used.setFactor(Oversampler::Factor::k2x);
  EXPECT_EQ(again(), expected);
}

TEST(Oversampler, ComesToRestAtExactlyZeroInSilenceWithoutSubnormals)
{
  // Subnormal numbers make every filter that meets them (the bands at twice the rate, the down-sampler) many
  // times slower; a decaying all-pass chain produces them, and can cycle among them for ever.
  auto input = cosine(20 * kBlock, 0.01);
  input.resize(80 * kBlock, 0.0);
  int subnormals = 0;
  const auto countSubnormals = [&](double** inputs, double** outputs, int n)
  {
    for (int i = 0; i < n; ++i)
      subnormals += std::fpclassify(inputs[0][i]) == FP_SUBNORMAL;
    passThrough(inputs, outputs, n);
  };
  const auto output = run(input, countSubnormals);
  for (double v : output)
    subnormals += std::fpclassify(v) == FP_SUBNORMAL;
  EXPECT_EQ(subnormals, 0);
  EXPECT_EQ(output.back(), 0.0);
}

TEST(Oversampler, ANonFiniteInputSampleSpoilsOnlyItsOwnBlock)
{
  // One NaN or infinity from the host must not stay in the filters' state for ever.
  for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL})
  {
    auto input = cosine(8 * kBlock, 0.01);
    input[kBlock + 7] = bad;
    const auto output = run(input, passThrough);
    for (std::size_t i = 2 * kBlock; i < output.size(); ++i)
      ASSERT_TRUE(std::isfinite(output[i])) << "input " << bad << ", sample " << i;
  }
}

TEST(Oversampler, EmptyBlocksAndEmptyFunctionsChangeNothing)
{
  Oversampler oversampler(Oversampler::Factor::k2x, 4, 2);
  std::vector<double> x(8, 0.5), y(8, 0.25);
  double* in[] = {x.data(), x.data()};
  double* out[] = {y.data(), y.data()};
  int calls = 0;
  oversampler.processBlock(in, out, 0, 2, 2, [&](double**, double**, int) { ++calls; });
  oversampler.processBlock(in, out, -3, 2, 2, [&](double**, double**, int) { ++calls; });
  oversampler.processBlock(in, out, 8, 2, 2, OversampledBlockFunction{});
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(y, std::vector<double>(8, 0.25));
}

TEST(Oversampler, AllocatesNothingAfterResetForABlockSize)
{
  Oversampler oversampler(Oversampler::Factor::kNone, 4, 2);
  oversampler.reset(1024);
  std::vector<std::vector<double>> buffers(4, std::vector<double>(1024, 0.5));
  double* in[] = {buffers[0].data(), buffers[1].data()};
  double* out[] = {buffers[2].data(), buffers[3].data()};
  const OversampledBlockFunction func = passThrough;

  AllocationCounter counter;
  // The re-initialisation sequence of a stream change, then blocks at both factors.
  oversampler.setFactor(Oversampler::Factor::k2x);
  oversampler.reset(512);
  oversampler.reset(1024);
  for (int n : {1024, 512, 17})
    oversampler.processBlock(in, out, n, 2, 2, func);
  oversampler.setFactor(Oversampler::Factor::kNone);
  oversampler.reset(1024);
  oversampler.processBlock(in, out, 1024, 2, 2, func);
  EXPECT_EQ(counter.allocations(), 0u);
}
