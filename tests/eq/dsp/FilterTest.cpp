#include "eq/dsp/Filter.h"

#include "eq/dsp/Butterworth.h"
#include "eq/dsp/RBJ.h"
#include "tests/support/AllocationCounter.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <numeric>
#include <vector>

namespace
{
using namespace Dsp;

using SmoothLowPass = SmoothedFilterDesign<RBJ::Design::LowPass, 1, DirectFormII>;
using SmoothBandShelf8 = SmoothedFilterDesign<Butterworth::Design::BandShelf<8>, 1, DirectFormII>;

constexpr int kTransition = 4410;

// A low-pass at 44100 Hz settled on 1000 Hz, Q 1, then asked for Q 4.
std::unique_ptr<SmoothLowPass> lowPassGlidingToQ4()
{
  auto f = std::make_unique<SmoothLowPass>(kTransition);
  Params p = f->defaultParams();
  p[1] = 1000;
  f->applyParams(p);
  f->setParam(2, 4.0);
  return f;
}

void process(Filter& f, std::vector<double>& buffer, int from, int count)
{
  double* channels[] = {buffer.data() + from};
  f.processSamples(count, channels);
}

// The first set is heard at once; silence then comes out as the filtered
// alternating offset: -1e-8 b0 first, tiny but never exactly zero after.
TEST(SmoothedFilterDesign, FirstSetIsImmediateAndOffsetIsFiltered)
{
  SmoothLowPass f(kTransition);
  EXPECT_EQ(f.remainingSamples(), -1);
  f.applyParams({44100, 1000, 1});
  EXPECT_EQ(f.remainingSamples(), 0);

  std::vector<double> silence(64, 0.0);
  process(f, silence, 0, 64);
  const double b0 = f.design().biquad().getB0();
  EXPECT_DOUBLE_EQ(silence[0], -1e-8 * b0);
  for (int i = 1; i < 64; ++i)
  {
    EXPECT_NE(silence[i], 0.0) << i;
    EXPECT_LT(std::fabs(silence[i]), 1e-7) << i;
  }
}

// Index 2 glides linearly over the transition length in any split into
// blocks: half-way after 2205 samples, on target after 4410, then settled.
TEST(SmoothedFilterDesign, GlideIsHalfWayAfterHalfTheTransitionInAnySplit)
{
  std::vector<int> blocksOf64(34, 64);
  blocksOf64.push_back(29);
  const std::vector<std::vector<int>> splits = {{2205}, {1, 2204}, {1000, 1000, 205}, blocksOf64};
  for (const auto& split : splits)
  {
    SCOPED_TRACE(split.size());
    auto f = lowPassGlidingToQ4();
    std::vector<double> buffer(kTransition + 100, 0.5);
    int done = 0;
    for (int n : split)
    {
      process(*f, buffer, done, n);
      done += n;
    }
    ASSERT_EQ(done, 2205);
    EXPECT_NEAR(f->glideParams()[2], 2.5, 1e-12);
    EXPECT_EQ(f->remainingSamples(), 2205);
    EXPECT_EQ(f->getParam(2), 4.0);

    process(*f, buffer, done, 2205);
    EXPECT_EQ(f->remainingSamples(), 0);
    EXPECT_EQ(f->glideParams()[2], 4.0);
  }
}

// After the glide the main design runs: the output equals a design that was
// set to the target from the start once the histories agree.
TEST(SmoothedFilterDesign, SettledGlideRunsTheMainDesign)
{
  auto f = lowPassGlidingToQ4();
  std::vector<double> buffer(kTransition, 0.0);
  process(*f, buffer, 0, kTransition);

  // Frequency response reflects the target, during a glide as after it.
  FilterDesign<RBJ::Design::LowPass, 1, DirectFormII> target;
  target.applyParams({44100, 1000, 4});
  EXPECT_EQ(f->frequencyResponse(0.02), target.frequencyResponse(0.02));
  auto g = lowPassGlidingToQ4();
  EXPECT_EQ(g->frequencyResponse(0.02), target.frequencyResponse(0.02));

  // The target design has run as many samples, so both offsets carry the same
  // sign; from zero histories the same input must give the same output.
  std::vector<double> targetRun(kTransition, 0.0);
  process(target, targetRun, 0, kTransition);
  f->clearState();
  target.clearState();
  std::vector<double> heard(256), expected(256);
  for (int i = 0; i < 256; ++i)
    heard[i] = expected[i] = std::sin(i * 0.3);
  process(*f, heard, 0, 256);
  process(target, expected, 0, 256);
  EXPECT_EQ(heard, expected);
}

// A change of index 1 (an RBJ design's frequency) is heard at the first
// sample; the count still runs down the whole transition.
TEST(SmoothedFilterDesign, IndexOneJumpsToItsTarget)
{
  SmoothLowPass f(kTransition);
  f.applyParams({44100, 1000, 1});
  f.setParam(1, 5000);
  std::vector<double> buffer(10, 0.25);
  process(f, buffer, 0, 1);
  EXPECT_EQ(f.glideParams()[1], 5000);
  EXPECT_EQ(f.glideParams()[2], 1);
  EXPECT_EQ(f.remainingSamples(), kTransition - 1);

  // The first sample already is the 5000 Hz design's.
  FilterDesign<RBJ::Design::LowPass, 1, DirectFormII> reference;
  reference.applyParams({44100, 5000, 1});
  std::vector<double> expected(10, 0.25);
  process(reference, expected, 0, 1);
  EXPECT_EQ(buffer[0], expected[0]);
}

// skipGlide ends a glide at once: from silence, the design then sounds like
// one set to the target from the start.
TEST(SmoothedFilterDesign, SkipGlideLandsOnTheTarget)
{
  auto f = lowPassGlidingToQ4();
  std::vector<double> heard(16, 0.25);
  process(*f, heard, 0, 8);
  f->skipGlide();
  EXPECT_EQ(f->remainingSamples(), 0);
  EXPECT_EQ(f->glideParams()[2], 4.0);

  // The target design runs 8 samples first, so that both offsets carry the
  // same sign.
  FilterDesign<RBJ::Design::LowPass, 1, DirectFormII> target;
  target.applyParams({44100, 1000, 4});
  std::vector<double> expected(16, 0.25);
  process(target, expected, 0, 8);
  f->clearState();
  target.clearState();
  process(*f, heard, 8, 8);
  process(target, expected, 8, 8);
  EXPECT_EQ(std::vector<double>(heard.begin() + 8, heard.end()),
            std::vector<double>(expected.begin() + 8, expected.end()));

  // A settled design and a plain one are left as they are.
  f->skipGlide();
  EXPECT_EQ(f->remainingSamples(), 0);
  target.skipGlide();
  EXPECT_EQ(target.frequencyResponse(0.02), f->frequencyResponse(0.02));
}

// applyParams in the middle of a glide restarts the full count from where
// the glide values are.
TEST(SmoothedFilterDesign, NewSetMidGlideRestartsFromTheCurrentValues)
{
  auto f = lowPassGlidingToQ4();
  std::vector<double> buffer(kTransition * 2, 0.0);
  process(*f, buffer, 0, 1000);
  const double reached = f->glideParams()[2];
  f->setParam(2, 0.5);
  EXPECT_EQ(f->remainingSamples(), kTransition);
  EXPECT_EQ(f->glideParams()[2], reached);
  process(*f, buffer, 1000, kTransition / 2);
  EXPECT_NEAR(f->glideParams()[2], (reached + 0.5) / 2, 1e-12);
  process(*f, buffer, 1000 + kTransition / 2, kTransition / 2);
  EXPECT_EQ(f->remainingSamples(), 0);
  EXPECT_EQ(f->glideParams()[2], 0.5);
}

TEST(SmoothedFilterDesign, ParameterLookUpAndAbsentCodes)
{
  SmoothLowPass rbj(kTransition);
  rbj.applyParams({44100, 1000, 1});
  rbj.setParamById(idGain, -12);
  EXPECT_EQ(rbj.remainingSamples(), 0) << "no glide for a code the design lacks";
  EXPECT_EQ(rbj.getParams(), (Params{44100, 1000, 1}));
  rbj.setParamById(idQ, 2);
  EXPECT_EQ(rbj.remainingSamples(), kTransition);
  EXPECT_EQ(rbj.getParam(2), 2);

  SmoothBandShelf8 bw(kTransition);
  EXPECT_EQ(rbj.indexOfParam(idFrequency), 1);
  EXPECT_EQ(bw.indexOfParam(idFrequency), 2);
  EXPECT_EQ(rbj.indexOfParam(idOrder), -1);
  try
  {
    rbj.describeParam(rbj.paramCount());
    FAIL();
  }
  catch (const std::logic_error& e)
  {
    EXPECT_STREQ(e.what(), "invalid usage of ParamInfo");
  }
  EXPECT_THROW(rbj.describeParam(-1), std::logic_error);
}

// The offset alternates across blocks, glides and clearState: the same input
// gives the same output in one block or sample by sample, and after
// clearState silence starts from zero history with the offset's sign where
// it was.
TEST(SmoothedFilterDesign, OffsetAlternatesAcrossBlocksAndClearState)
{
  auto whole = lowPassGlidingToQ4();
  auto pieces = lowPassGlidingToQ4();
  std::vector<double> a(300), b(300);
  for (int i = 0; i < 300; ++i)
    a[i] = b[i] = std::sin(i * 0.1);
  process(*whole, a, 0, 300);
  for (int i = 0; i < 300; ++i)
    process(*pieces, b, i, 1);
  EXPECT_EQ(a, b);

  SmoothLowPass f(0);
  f.applyParams({44100, 1000, 1});
  const double b0 = f.design().biquad().getB0();
  std::vector<double> x = {1.0, -1.0, 0.5};
  process(f, x, 0, 3);
  f.clearState();
  std::vector<double> silence(2, 0.0);
  process(f, silence, 0, 2);
  // Three samples used +d, -d, +d; the fourth subtracts -1e-8.
  EXPECT_DOUBLE_EQ(silence[0], 1e-8 * b0);
}

// A transition length of 0 makes every change immediate.
TEST(SmoothedFilterDesign, ZeroTransitionIsImmediate)
{
  SmoothLowPass f(0);
  f.applyParams({44100, 1000, 1});
  f.setParam(2, 3);
  EXPECT_EQ(f.remainingSamples(), 0);
}

// The float form runs the same double arithmetic: each float output is the
// double output narrowed, through a glide and the settled design after it.
// The single-biquad designs run their own direct-form-II loop, so both
// families are checked.
template <class Design> void expectFloatRunsDoubleArithmetic(const Params& first, int index, double target)
{
  SmoothedFilterDesign<Design, 1, DirectFormII> d(441), s(441);
  for (Filter* f : {static_cast<Filter*>(&d), static_cast<Filter*>(&s)})
  {
    f->applyParams(first);
    f->setParam(index, target);
  }
  std::vector<double> xd(1000);
  std::vector<float> xf(1000);
  for (int i = 0; i < 1000; ++i)
    xd[i] = xf[i] = static_cast<float>(std::sin(i * 0.05) * 0.8);
  for (int from = 0; from < 1000; from += 250)
  {
    double* cd[] = {xd.data() + from};
    float* cf[] = {xf.data() + from};
    d.processSamples(250, cd);
    s.processSamples(250, cf);
  }
  for (int i = 0; i < 1000; ++i)
    ASSERT_EQ(xf[i], static_cast<float>(xd[i])) << i;
}

TEST(SmoothedFilterDesign, FloatFormRunsDoubleArithmetic)
{
  {
    SCOPED_TRACE("Butterworth band shelf, order 8");
    expectFloatRunsDoubleArithmetic<Butterworth::Design::BandShelf<8>>({44100, 8, 1000, 1000, 6}, 4, -9);
  }
  {
    SCOPED_TRACE("RBJ band shelf");
    expectFloatRunsDoubleArithmetic<RBJ::Design::BandShelf>({44100, 1000, 6, 1}, 2, -9);
  }
}

// Nothing before the first set, and empty blocks, touch the buffer.
TEST(SmoothedFilterDesign, UnsetDesignAndEmptyBlocksLeaveTheBuffer)
{
  SmoothLowPass f(kTransition);
  std::vector<double> x = {0.3, 0.2};
  process(f, x, 0, 2);
  EXPECT_EQ(x, (std::vector<double>{0.3, 0.2}));
  f.applyParams({44100, 1000, 1});
  process(f, x, 0, 0);
  double* channels[] = {x.data()};
  f.processSamples(-5, channels);
  EXPECT_EQ(x, (std::vector<double>{0.3, 0.2}));
}

// The real-time operations allocate nothing, for every design family.
TEST(SmoothedFilterDesign, RealTimeOperationsAllocateNothing)
{
  std::vector<std::unique_ptr<Filter>> designs;
  designs.push_back(std::make_unique<SmoothedFilterDesign<RBJ::Design::BandShelf, 1, DirectFormII>>(4410));
  designs.push_back(std::make_unique<SmoothedFilterDesign<RBJ::Design::HighShelf, 1, DirectFormII>>(4410));
  designs.push_back(std::make_unique<SmoothedFilterDesign<RBJ::Design::BandPass2, 1, DirectFormII>>(4410));
  designs.push_back(std::make_unique<SmoothBandShelf8>(4410));
  designs.push_back(std::make_unique<SmoothedFilterDesign<Butterworth::Design::BandPass<8>, 1, DirectFormII>>(4410));
  designs.push_back(std::make_unique<SmoothedFilterDesign<Butterworth::Design::LowShelf<8>, 1, DirectFormII>>(4410));
  std::vector<double> buffer(512, 0.1);
  std::vector<float> floats(512, 0.1f);
  double* channels[] = {buffer.data()};
  float* floatChannels[] = {floats.data()};

  for (auto& f : designs)
  {
    SCOPED_TRACE(f->designName());
    Params p = f->defaultParams();
    p[1] = f->indexOfParam(idOrder) == 1 ? 4 : 1000;
    AllocationCounter counter;
    f->applyParams(p);
    f->processSamples(512, channels);
    f->setParamById(idFrequency, 1500);
    f->setParam(0, 48000);
    f->processSamples(512, channels);
    f->processSamples(512, floatChannels);
    (void)f->frequencyResponse(0.01);
    f->clearState();
    EXPECT_EQ(counter.allocations(), 0u);
  }
}

// Parameter records: scales and texts.
TEST(ParamInfo, ScalesAndTexts)
{
  const ParamInfo rate = ParamInfo::defaultSampleRateParam();
  const ParamInfo freq = ParamInfo::defaultCutoffFrequencyParam();
  const ParamInfo q = ParamInfo::defaultQParam();
  const ParamInfo gain = ParamInfo::defaultGainParam();
  const ParamInfo order = ParamInfo::defaultOrderParam();

  EXPECT_DOUBLE_EQ(rate.toControlValue(11025), 0.0);
  EXPECT_DOUBLE_EQ(rate.toNativeValue(1.0), 192000);
  EXPECT_DOUBLE_EQ(freq.toControlValue(22040), 1.0);
  EXPECT_NEAR(freq.toNativeValue(freq.toControlValue(2000)), 2000, 1e-9);
  EXPECT_DOUBLE_EQ(q.toNativeValue(0.0), 1.0 / 16);
  EXPECT_DOUBLE_EQ(q.toNativeValue(0.5), 1.0);
  EXPECT_DOUBLE_EQ(q.toControlValue(16), 1.0);
  EXPECT_DOUBLE_EQ(ParamInfo::defaultSlopeParam().toNativeValue(1.0), 4.0);
  EXPECT_DOUBLE_EQ(order.toNativeValue(0.5), 5.0); // floor(3.5 + 1 + 0.5)
  EXPECT_DOUBLE_EQ(order.toControlValue(8), 1.0);

  const struct
  {
    const ParamInfo& p;
    double value;
    const char* text;
  } texts[] = {
      {freq, 1234.9, "1234 Hz"},  {q, 0.70710678, "0.707"}, {gain, -0.5, "-0.500 dB"}, {gain, 6, "6.00 dB"},
      {gain, -12.34, "-12.3 dB"}, {order, 3.9, "3"},        {rate, 44100, "44100 Hz"},
  };
  for (const auto& t : texts)
    EXPECT_EQ(t.p.toString(t.value), t.text);
  EXPECT_STREQ(ParamInfo::defaultBandwidthHzParam().getName(), "Bandwidth (Hz)");
  EXPECT_EQ(ParamInfo::defaultBandwidthHzParam().getDefaultValue(), 500);
}
} // namespace
