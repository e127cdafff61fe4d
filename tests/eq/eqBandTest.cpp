#include "eq/eqBand.h"

#include "eq/dsp/RBJ.h"
#include "tests/support/AllocationCounter.h"

#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using Dsp::DirectFormII;
using SmoothBandShelf = Dsp::SmoothedFilterDesign<Dsp::RBJ::Design::BandShelf, 1, DirectFormII>;

double toDb(double magnitude) { return 20.0 * std::log10(magnitude); }

// Two channels of a block, filtered in place by process.
struct Block
{
  explicit Block(int frames, double value = 0.0) : left(frames, value), right(frames, value) {}
  double** channels()
  {
    pointers[0] = left.data();
    pointers[1] = right.data();
    return pointers;
  }
  int frames() const { return static_cast<int>(left.size()); }
  std::vector<double> left, right;
  double* pointers[2] = {};
};

void run(eqBand& band, int frames)
{
  Block block(frames, 0.1);
  band.process(block.channels(), frames);
}

// A band at 44100 Hz, enabled, prepared and settled on its values.
std::unique_ptr<eqBand> settledBand(int type, int hz, double q, double gain, int rate = 44100)
{
  auto band = std::make_unique<eqBand>();
  band->setEnabled(true);
  band->setType(type);
  band->setFrequency(hz);
  band->setQ(q);
  band->setGain(gain);
  band->prepare(rate);
  run(*band, rate / 10 + 10);
  return band;
}

SmoothBandShelf& peakDesign(const eqBand& band, int channel = 0)
{
  return dynamic_cast<SmoothBandShelf&>(*band.mainDesign(kRbjBandShelf, channel));
}

TEST(eqBand, NewBandIsFlatUntilEnabled)
{
  eqBand band;
  for (double hz : {20.0, 1000.0, 15000.0})
    EXPECT_EQ(band.getMagnitude(hz), 1.0);

  Block block(64, 0.5);
  band.process(block.channels(), 64);
  EXPECT_EQ(block.left, std::vector<double>(64, 0.5));

  // Enabled at 0 dB the peaking band is flat.
  band.setEnabled(true);
  for (double hz : {1.0, 20.0, 300.0, 1000.0, 5000.0, 19999.0})
    EXPECT_NEAR(band.getMagnitude(hz), 1.0, 1e-12) << hz;

  band.setBypassed(true);
  band.setGain(12);
  EXPECT_EQ(band.getMagnitude(1000), 1.0);
}

// The curve shows a new gain or Q at once, the sound glides to it over
// 0.1 s; a new frequency is heard at once.
TEST(eqBand, CurveIsImmediateWhileSoundGlides)
{
  auto band = settledBand(kRbjBandShelf, 1000, 1.0, 0.0);
  band->setGain(6);
  band->setQ(2);

  Dsp::FilterDesign<Dsp::RBJ::Design::BandShelf, 1, DirectFormII> target;
  const double bw = std::log2(1 + 0.125 + std::sqrt(0.125));
  target.applyParams({44100, 1000, 6, bw});
  for (double hz : {200.0, 1000.0, 3000.0})
    EXPECT_DOUBLE_EQ(band->getMagnitude(hz), std::abs(target.frequencyResponse(hz / 44100))) << hz;

  // Nothing of it reached the sound yet: setGain waits for the next block.
  EXPECT_EQ(peakDesign(*band).getParam(2), 0.0);
  run(*band, 2205);
  EXPECT_NEAR(peakDesign(*band).glideParams()[2], 3.0, 1e-9);
  const double bwBefore = std::log2(1.5 + std::sqrt(0.5)); // Q 1
  EXPECT_NEAR(peakDesign(*band).glideParams()[3], (bwBefore + bw) / 2, 1e-9);
  run(*band, 2205);
  EXPECT_EQ(peakDesign(*band).remainingSamples(), 0);
  EXPECT_EQ(peakDesign(*band).glideParams()[2], 6.0);

  // A moved band starts again from silence at its new values: nothing glides.
  band->setFrequency(3000);
  run(*band, 1);
  EXPECT_EQ(peakDesign(*band).glideParams()[1], 3000);
  EXPECT_EQ(peakDesign(*band).remainingSamples(), 0);
}

// Setting a value the band already has starts no glide.
TEST(eqBand, UnchangedValuesDoNothing)
{
  auto band = settledBand(kRbjBandShelf, 1000, 1.0, 3.0);
  band->setFrequency(1000);
  band->setGain(3.0);
  band->setQ(1.0);
  run(*band, 16);
  EXPECT_EQ(peakDesign(*band).remainingSamples(), 0);
}

// Q reaches the designs within 0.1..8; a NaN becomes 8.
TEST(eqBand, QIsClamped)
{
  const struct
  {
    double q, expected;
  } cases[] = {{0.05, 0.1}, {20, 8}, {NAN, 8}, {0.707, 0.707}};
  for (const auto& c : cases)
  {
    auto band = settledBand(kRbjLowPass, 1000, c.q, 0.0);
    EXPECT_DOUBLE_EQ(band->mainDesign(kRbjLowPass, 0)->getParam(2), c.expected) << c.q;
    EXPECT_DOUBLE_EQ(band->soloDesign(kRbjLowPass, 0)->getParam(2), c.expected) << c.q;
  }
}

// Butterworth types take their order from Q, rounded, at least 1.
TEST(eqBand, ButterworthOrderFromQ)
{
  const struct
  {
    int type;
    double q;
    int order;
  } cases[] = {
      {kButterworthLowPass, 2.4, 2},   {kButterworthLowPass, 2.5, 3},   {kButterworthLowPass, 0.3, 1},
      {kButterworthHighShelf, 7.6, 8}, {kButterworthBandShelf, 4.0, 4}, {kButterworthBandPass, 20, 8},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " Q " << c.q);
    auto band = settledBand(c.type, 1000, c.q, 3.0);
    EXPECT_EQ(band->mainDesign(c.type, 0)->getParam(1), c.order);
    EXPECT_EQ(band->soloDesign(c.type, 0)->getParam(1), c.order);
  }
  // The band shelf passes its frequency as the bandwidth in Hz.
  auto band = settledBand(kButterworthBandShelf, 1200, 2, 3.0);
  EXPECT_EQ(band->mainDesign(kButterworthBandShelf, 0)->getParam(3), 1200);
  EXPECT_EQ(band->mainDesign(kButterworthBandShelf, 0)->getParam(4), 3.0);
}

// Bandwidth in octaves from Q, with the peaking band's edges kept within
// 1 Hz .. the top of the range; band-pass three times narrower.
TEST(eqBand, BandwidthFromQ)
{
  const struct
  {
    int type, rate, hz;
    double q, octaves, tolerance;
  } cases[] = {
      {kRbjBandShelf, 88200, 15000, 0.5, 2.0 * std::log2(20000.0 / 15000.0), 1e-12},
      {kRbjBandShelf, 88200, 15000, 0.5, 0.830, 5e-4},
      {kRbjBandShelf, 44100, 1000, 0.5, 2.142, 5e-4},
      {kRbjBandShelf, 44100, 2, 0.5, 2.0, 1e-12},
      {kRbjBandShelf, 44100, 1000, 0.707, 1.585, 5e-4},
      {kRbjBandPass, 44100, 1000, 0.707, 0.531, 5e-4},
      {kRbjBandStop, 44100, 15000, 0.5, 2.142, 5e-4}, // no edge limits beyond the peaking bands
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " " << c.hz << " Hz Q " << c.q);
    auto band = settledBand(c.type, c.hz, c.q, 0.0, c.rate);
    Dsp::Filter* d = band->mainDesign(c.type, 0);
    EXPECT_NEAR(d->getParam(d->indexOfParam(Dsp::idBandwidth)), c.octaves, c.tolerance);
  }
}

// The tilt: -g dB far below 700 Hz and +g dB far above, in the curve and in
// the sound.
TEST(eqBand, TiltMagnitudes)
{
  for (double g : {-6.0, 3.0, 6.0})
  {
    SCOPED_TRACE(g);
    auto band = settledBand(kTilt, 1000, 1.0, g);
    EXPECT_NEAR(toDb(band->getMagnitude(5)), -g, 0.01);
    EXPECT_NEAR(toDb(band->getMagnitude(20000)), g, 0.05);
    EXPECT_NEAR(band->getMagnitude(1), std::pow(10.0, -g / 20), 1e-3);

    // Direct current comes out at 10^(-g/20) once the glide has ended.
    Block dc(20000, 1.0);
    band->process(dc.channels(), dc.frames());
    EXPECT_NEAR(dc.left.back(), std::pow(10.0, -g / 20), 1e-6);
    EXPECT_NEAR(dc.right.back(), std::pow(10.0, -g / 20), 1e-6);
  }
}

// getMagnitude clamps to 1 Hz and to min(rate / 2 - 1, 20000) Hz.
TEST(eqBand, MagnitudeFrequencyClamps)
{
  const struct
  {
    int rate;
    double asked, evaluated;
  } cases[] = {
      {44100, 0, 1}, {44100, -50, 1}, {44100, NAN, 1}, {88200, 30000, 20000}, {32000, 30000, 15999},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz rate, asked " << c.asked);
    auto band = settledBand(kRbjHighPass, 2000, 1.0, 0.0, c.rate);
    EXPECT_EQ(band->getMagnitude(c.asked), band->getMagnitude(c.evaluated));
    EXPECT_NE(band->getMagnitude(c.evaluated), band->getMagnitude(c.evaluated * (c.evaluated < 10 ? 1.5 : 0.9)));
  }
}

// After prepare the new designs take the band's values at once: nothing
// glides from the design defaults; a change after that glides again.
TEST(eqBand, PreparedBandStartsAtItsValues)
{
  eqBand band;
  band.setEnabled(true);
  band.setFrequency(500);
  band.setGain(3);
  band.setQ(0.707);
  band.prepare(44100);
  run(band, 1);
  const SmoothBandShelf& d = peakDesign(band);
  EXPECT_EQ(d.transitionSamples(), 4410);
  EXPECT_EQ(d.remainingSamples(), 0);
  EXPECT_EQ(d.glideParams()[1], 500);
  EXPECT_EQ(d.glideParams()[2], 3.0);
  band.setGain(-3);
  run(band, 2205);
  EXPECT_NEAR(d.glideParams()[2], 0.0, 1e-9);

  // prepare(0) works at 44100 Hz.
  band.prepare(0);
  EXPECT_EQ(band.getSampleRate(), 44100);
  EXPECT_EQ(peakDesign(band).transitionSamples(), 4410);
  band.prepare(-48000);
  EXPECT_EQ(band.getSampleRate(), 44100);
  band.prepare(88200);
  EXPECT_EQ(peakDesign(band).transitionSamples(), 8820);
}

// One channel touches channel 0 only; two channels are filtered alike by
// their own designs. Counts outside 1..2 are kept within the designs, and a
// count raised without prepare filters only the channels that have designs.
TEST(eqBand, OneOrTwoChannels)
{
  const struct
  {
    int set, stored, built, filtered;
    bool prepareAfter;
  } cases[] = {
      {1, 1, 1, 1, true}, {2, 2, 2, 2, true}, {0, 1, 1, 1, true}, {-4, 1, 1, 1, true}, {7, 2, 2, 2, true},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.set);
    eqBand band;
    band.setEnabled(true);
    band.setGain(6);
    band.setNumChannels(c.set);
    EXPECT_EQ(band.getNumChannels(), c.stored);
    band.prepare(44100);
    EXPECT_EQ(band.mainDesign(kRbjBandShelf, 1) != nullptr, c.built == 2);
    Block block(256, 0.25);
    band.process(block.channels(), 256);
    EXPECT_NE(block.left, std::vector<double>(256, 0.25));
    if (c.filtered == 2)
      EXPECT_EQ(block.left, block.right);
    else
      EXPECT_EQ(block.right, std::vector<double>(256, 0.25));
  }

  // Two channels asked for after a one-channel prepare: channel 1 waits for
  // the next prepare.
  eqBand band;
  band.setEnabled(true);
  band.setNumChannels(1);
  band.prepare(44100);
  band.setNumChannels(2);
  Block block(64, 0.25);
  band.process(block.channels(), 64);
  EXPECT_EQ(block.right, std::vector<double>(64, 0.25));
}

// A type code without a design selects the default peaking band.
TEST(eqBand, TypeCodesOutsideTheTable)
{
  for (int code : {15, 99, -1, -2147483647 - 1, 2147483647})
  {
    SCOPED_TRACE(code);
    auto band = settledBand(kRbjLowShelf, 1000, 1.0, 6.0);
    band->setType(code);
    EXPECT_EQ(band->getType(), kRbjBandShelf);
    run(*band, 64);
    EXPECT_GT(toDb(band->getMagnitude(1000)), 5.0);
  }
}

// Values a restored state or a broken host may bring never make the band
// non-finite: Butterworth band widths follow the limited centre, a gain that
// is not a number counts as 0 dB, and a non-finite input sample is forgotten
// by the next block.
TEST(eqBand, BadValuesStayFinite)
{
  const struct
  {
    int type, hz;
    double gain;
  } cases[] = {
      {kButterworthBandShelf, 0, 6},         {kButterworthBandShelf, 30000, 6},
      {kButterworthBandShelf, -7, -6},       {kButterworthBandPass, 0, 0},
      {kButterworthBandPass, 2147483647, 0}, {kRbjBandShelf, 1000, NAN},
      {kRbjLowShelf, 1000, INFINITY},        {kTilt, 1000, -INFINITY},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " " << c.hz << " Hz " << c.gain << " dB");
    auto band = settledBand(c.type, c.hz, 2.0, c.gain);
    Block block(512, 0.3);
    band->process(block.channels(), 512);
    EXPECT_TRUE(std::isfinite(block.left.back()));
    for (double hz : {20.0, 1000.0, 20000.0})
      EXPECT_TRUE(std::isfinite(band->getMagnitude(hz))) << hz;
  }
  auto nanGain = settledBand(kRbjBandShelf, 1000, 1.0, NAN);
  EXPECT_NEAR(nanGain->getMagnitude(1000), 1.0, 1e-12);

  auto band = settledBand(kRbjBandShelf, 1000, 1.0, 6.0);
  Block poisoned(64, 0.2);
  poisoned.left[10] = NAN;
  band->process(poisoned.channels(), 64);
  Block next(64, 0.2);
  band->process(next.channels(), 64);
  for (double v : next.left)
    EXPECT_TRUE(std::isfinite(v));

  // The dynamic mode adds a share of the gain, which for a NaN gain is a share
  // of 0 dB too.
  auto dynamic = settledBand(kRbjBandShelf, 1000, 1.0, NAN);
  dynamic->setDynamic(true);
  for (int n = 0; n < 2; ++n)
  {
    Block loud(512, 0.5);
    dynamic->process(loud.channels(), 512);
    EXPECT_TRUE(std::isfinite(loud.left.back())) << n;
  }
  EXPECT_NEAR(dynamic->getMagnitude(1000), 1.0, 1e-12);
}

// Gain and Q getters answer -999 for designs without them.
TEST(eqBand, GettersOfDesignsWithoutGainOrQ)
{
  eqBand band;
  band.setGain(4);
  band.setQ(2);
  EXPECT_EQ(band.getGain(), 4);
  band.setType(kRbjHighPass);
  EXPECT_EQ(band.getGain(), -999);
  EXPECT_EQ(band.getQ(), 2);
  band.setType(kButterworthLowPass);
  EXPECT_EQ(band.getQ(), -999);
  band.setType(kButterworthBandPass);
  EXPECT_EQ(band.getQ(), 2);
}

// The modes the plug-in leaves off: mid/side routing, solo and saturation.
TEST(eqBand, MidSideSoloAndSaturation)
{
  // Mid only leaves a pure side signal untouched.
  auto band = settledBand(kRbjBandShelf, 1000, 1.0, 6.0);
  band->setChannelMode(kChannelModeMid);
  Block side(128);
  for (int i = 0; i < 128; ++i)
  {
    side.left[i] = std::sin(i * 0.3);
    side.right[i] = -side.left[i];
  }
  const Block before = side;
  band->process(side.channels(), 128);
  for (int i = 0; i < 128; ++i)
    EXPECT_NEAR(side.left[i] - side.right[i], before.left[i] - before.right[i], 1e-12);

  // Solo of a high shelf runs its high-pass and copies the mid into both.
  band->setSolo(true);
  Block block(64, 0.5);
  band->process(block.channels(), 64);
  EXPECT_EQ(block.left, block.right);
  EXPECT_NE(block.left, std::vector<double>(64, 0.5));

  // Saturation holds the output below 7.94 / drive.
  auto sat = settledBand(kRbjBandShelf, 1000, 1.0, 0.0);
  sat->setSaturation(true);
  sat->setDrive(2.0);
  sat->setDrive(0.0); // ignored
  EXPECT_EQ(sat->getDrive(), 2.0);
  Block loud(16, 100.0);
  sat->process(loud.channels(), 16);
  EXPECT_NEAR(loud.left.back(), 7.94325339772664 * std::tanh(2.0 * 0.125893 * 100.0) / 2.0, 1e-6);
}

// The largest linear gain of a band as it is set now (its target design),
// over the whole band from 0 Hz to half the rate; 1 for a band that is off.
double peakGain(const eqBand& band)
{
  if (!band.isEnabled())
    return 1.0;
  const int type = band.getType();
  const Dsp::Filter& d = *band.mainDesign(type, 0);
  const double rate = band.getSampleRate();
  double peak = std::abs(d.frequencyResponse(d.getParam(1) / rate)); // an RBJ design's centre
  for (int i = 0; i <= 4000; ++i)
    peak = std::max(peak, std::abs(d.frequencyResponse(0.5 * std::pow(1e-6, i / 4000.0))));
  if (type == kTilt)
    peak *= std::exp(d.getParam(d.indexOfParam(Dsp::idGain)) * -0.5 * 0.1151292546497);
  return peak;
}

// A sine of peak 0.5 fed block by block; returns the largest output sample.
struct SineFeed
{
  double hz, rate, amplitude = 0.5;
  long n = 0;
  double run(std::vector<eqBand*> chain, int frames, int block = 256)
  {
    Block b(block);
    double largest = 0.0;
    for (int done = 0; done < frames; done += block)
    {
      for (int i = 0; i < block; ++i)
        b.left[i] = b.right[i] = amplitude * std::sin(6.283185307179586 * hz * static_cast<double>(n + i) / rate);
      n += block;
      for (eqBand* band : chain)
        band->process(b.channels(), block);
      for (int i = 0; i < block; ++i)
        largest = std::max({largest, std::fabs(b.left[i]), std::fabs(b.right[i])});
    }
    return largest;
  }
};

// Set-ups that gave non-finite or exploding sound: frequencies at the top of
// the range at low rates, a Butterworth band moved below half its old width,
// gains no design survives, and the dynamic mode under a very loud input.
TEST(eqBand, FaultySetUpsStayFiniteAndBounded)
{
  const struct
  {
    int rate, type, hz;
    double q, gain;
    int movedTo;      // a frequency-only change after settling, 0 for none
    double inputPeak; // of the noise fed
    bool dynamic;
    double designGain; // the gain the design gets, NAN: not checked
  } cases[] = {
      {22050, kRbjBandShelf, 11024, 0.707, 6, 0, 0.5, false, NAN},
      {22050, kRbjBandPass, 11024, 0.707, 0, 0, 0.5, false, NAN},
      {8000, kRbjBandStop, 3999, 0.1, 0, 0, 0.5, false, NAN},
      {32000, kButterworthHighPass, 15963, 8, 0, 0, 0.5, false, NAN},
      {44100, kButterworthBandShelf, 1229, 2, 6, 100, 0.5, false, NAN},
      {44100, kButterworthBandPass, 1229, 2, 0, 100, 0.5, false, NAN},
      {48000, kButterworthBandShelf, 1000, 2, 12000, 0, 0.5, false, 120},
      {48000, kRbjLowShelf, 1000, 1, -12000, 0, 0.5, false, -120},
      {48000, kButterworthLowShelf, 1000, 2, 12000, 0, 0.5, false, 120},
      {48000, kRbjHighShelf, 1000, 1, -12000, 0, 0.5, false, -120},
      {48000, kButterworthHighShelf, 1000, 2, 1000, 0, 0.5, false, 120},
      {48000, kTilt, 1000, 1, 12000, 0, 0.5, false, 240},
      {48000, kRbjBandShelf, 1000, 1, 1e6, 0, 0.5, false, 120},
      {48000, kRbjBandShelf, 1000, 1, -1e6, 0, 0.5, false, -120},
      {48000, kButterworthHighShelf, 1000, 2, 24, 0, 1000.0, true, NAN},
      {48000, kRbjLowShelf, 1000, 0.707, 24, 0, 10000.0, true, NAN},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " at " << c.rate << " Hz: " << c.hz << " Hz, Q " << c.q
                                    << ", " << c.gain << " dB, moved to " << c.movedTo);
    eqBand band;
    band.setNumChannels(1);
    band.setEnabled(true);
    band.setDynamic(c.dynamic);
    band.setType(c.type);
    band.setFrequency(c.hz);
    band.setQ(c.q);
    band.setGain(c.gain);
    band.prepare(c.rate);

    unsigned seed = 7;
    double largest = 0.0;
    bool finite = true;
    const int frames = c.movedTo ? 102400 : c.rate / 5;
    std::vector<double> block(512);
    for (int done = 0; done < frames + c.rate / 5; done += 512)
    {
      if (c.movedTo && done >= c.rate / 5 && done < c.rate / 5 + 512)
        band.setFrequency(c.movedTo);
      for (double& v : block)
      {
        seed = seed * 1664525u + 1013904223u;
        v = ((seed >> 8) / 8388608.0 - 1.0) * c.inputPeak;
      }
      double* channels[] = {block.data(), nullptr};
      band.process(channels, 512);
      for (double v : block)
      {
        finite = finite && std::isfinite(v);
        largest = std::max(largest, std::fabs(v));
      }
    }
    EXPECT_TRUE(finite);
    if (!c.dynamic)
    {
      EXPECT_LE(largest, 2.0 * std::max(1.0, peakGain(band)) * c.inputPeak);
    }
    Dsp::Filter& d = *band.mainDesign(c.type, 0);
    if (c.movedTo)
    {
      EXPECT_EQ(d.getParam(d.indexOfParam(Dsp::idBandwidthHz)), c.movedTo);
    }
    if (!std::isnan(c.designGain))
    {
      EXPECT_EQ(d.getParam(d.indexOfParam(Dsp::idGain)), c.designGain);
    }
    for (double hz : {20.0, 1000.0, 20000.0})
      EXPECT_TRUE(std::isfinite(band.getMagnitude(hz))) << hz;
  }
}

// After any set-up change no output sample exceeds twice the larger peak gain
// of the band before and after it, times the input's peak. A band's history
// only fits the coefficients it was built with: moving a band, switching it
// back on or changing its type starts it from silence.
TEST(eqBand, NoBurstAfterASetUpChange)
{
  using Change = void (*)(eqBand&, SineFeed&);
  const struct
  {
    const char* name;
    int rate, type, hz;
    double q, gain, sineHz;
    Change change;
  } cases[] = {
      {"peak cut moved up", 88200, kRbjBandShelf, 20, 8, -24, 25, [](eqBand& b, SineFeed&) { b.setFrequency(20000); }},
      {"peak boost moved up", 88200, kRbjBandShelf, 20, 8, 24, 25, [](eqBand& b, SineFeed&) { b.setFrequency(20000); }},
      {"peak boost moved down", 88200, kRbjBandShelf, 20000, 8, 24, 20,
       [](eqBand& b, SineFeed&) { b.setFrequency(20); }},
      {"off, moved, on", 88200, kRbjBandShelf, 20, 8, -24, 25,
       [](eqBand& b, SineFeed& s)
       {
         b.setEnabled(false);
         s.run({&b}, 2048);
         b.setFrequency(20000);
         b.setEnabled(true);
       }},
      {"off, moved, on between blocks", 88200, kRbjBandShelf, 20, 8, -24, 25,
       [](eqBand& b, SineFeed&)
       {
         b.setEnabled(false);
         b.setFrequency(20000);
         b.setEnabled(true);
       }},
      {"off, on after a while", 48000, kRbjLowPass, 20, 8, 0, 20,
       [](eqBand& b, SineFeed& s)
       {
         b.setEnabled(false);
         s.hz = 20000;
         s.run({&b}, 4096);
         s.hz = 20;
         b.setEnabled(true);
       }},
      {"low shelf moved up", 88200, kRbjLowShelf, 20, 8, 24, 25, [](eqBand& b, SineFeed&) { b.setFrequency(20000); }},
      {"high-pass moved up", 88200, kRbjHighPass, 20, 8, 0, 25, [](eqBand& b, SineFeed&) { b.setFrequency(20000); }},
      {"low-pass moved up", 88200, kRbjLowPass, 20, 8, 0, 20, [](eqBand& b, SineFeed&) { b.setFrequency(20000); }},
      {"band-pass moved up", 88200, kRbjBandPass, 20, 8, 0, 20, [](eqBand& b, SineFeed&) { b.setFrequency(20000); }},
      {"band-stop moved up", 88200, kRbjBandStop, 20, 8, 0, 25, [](eqBand& b, SineFeed&) { b.setFrequency(20000); }},
      {"all-pass moved by half", 48000, kRbjAllPass, 20, 8, 0, 20, [](eqBand& b, SineFeed&) { b.setFrequency(30); }},
      {"Butterworth low-pass moved down", 88200, kButterworthLowPass, 2000, 8, 0, 20,
       [](eqBand& b, SineFeed&) { b.setFrequency(20); }},
      {"Butterworth low-pass moved up", 88200, kButterworthLowPass, 20, 8, 0, 20,
       [](eqBand& b, SineFeed&) { b.setFrequency(20000); }},
      {"type changed", 88200, kRbjBandShelf, 20, 8, -24, 25, [](eqBand& b, SineFeed&) { b.setType(kRbjLowShelf); }},
      {"gain changed", 88200, kRbjBandShelf, 20, 8, -24, 20, [](eqBand& b, SineFeed&) { b.setGain(24); }},
      {"Q changed", 88200, kRbjBandShelf, 20, 8, -24, 25, [](eqBand& b, SineFeed&) { b.setQ(0.1); }},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    eqBand band;
    band.setNumChannels(1);
    band.setEnabled(true);
    band.setType(c.type);
    band.setFrequency(c.hz);
    band.setQ(c.q);
    band.setGain(c.gain);
    band.prepare(c.rate);
    SineFeed sine{c.sineHz, static_cast<double>(c.rate)};
    sine.run({&band}, c.rate / 2);
    const double before = peakGain(band);
    c.change(band, sine);
    const double largest = sine.run({&band}, c.rate / 2);
    const double after = peakGain(band);
    EXPECT_LE(largest, 2.0 * std::max(before, after) * 0.5 + 1e-9) << "gains " << before << " and " << after;
  }
}

// A relearn in the plug-in's chain of 36 bands: the learned bands (27 cuts,
// six balance bands, a high-pass) are switched off for the harmonic phase and
// come back at other places and types; the tilt and the 800 Hz band run on.
TEST(eqBand, NoBurstWhenAChainIsLearnedAgain)
{
  constexpr int kRate = 88200;
  std::vector<std::unique_ptr<eqBand>> chain;
  std::vector<eqBand*> bands;
  for (int i = 0; i < 36; ++i)
  {
    chain.push_back(std::make_unique<eqBand>());
    bands.push_back(chain.back().get());
  }
  const auto setUp = [&](int band, int type, int hz, double q, double gain)
  {
    eqBand& b = *chain[band];
    b.setEnabled(true);
    b.setType(type);
    b.setFrequency(hz);
    b.setQ(q);
    b.setGain(gain);
  };
  // A learned layout: nc cuts from band 0, the balance bands after them.
  const auto learn = [&](int cuts, double from, double spread, double depth)
  {
    for (int m = 0; m < cuts; ++m)
      setUp(m, kRbjBandShelf, static_cast<int>(from * std::pow(spread, m)), 3.0 + m % 6, -depth - m % 5);
    const int types[] = {kRbjLowShelf, kRbjBandShelf, kRbjBandShelf, kRbjBandShelf, kRbjBandShelf, kRbjHighShelf};
    for (int b = 0; b < 6; ++b)
      setUp(cuts + b, types[b], 200 << b, 0.7, (b % 2 ? 1 : -1) * (3.0 + 2 * b));
    setUp(cuts + 6, kRbjHighPass, 24, 0.7, 0);
  };
  for (auto& b : chain)
    b->prepare(kRate);
  setUp(34, kTilt, 1000, 0.707, 2);
  setUp(35, kRbjBandShelf, 800, 0.5, 3);
  learn(27, 22, 1.27, 6);

  const auto chainPeak = [&]
  {
    double peak = 0.0;
    for (int i = 0; i <= 3000; ++i)
    {
      const double f = 0.5 * std::pow(1e-5, i / 3000.0) * kRate;
      double gain = 1.0;
      for (auto& b : chain)
        if (b->isEnabled())
        {
          const Dsp::Filter& d = *b->mainDesign(b->getType(), 0);
          gain *= std::abs(d.frequencyResponse(f / kRate));
          if (b->getType() == kTilt)
            gain *= std::exp(d.getParam(2) * -0.5 * 0.1151292546497);
        }
      peak = std::max(peak, gain);
    }
    return peak;
  };

  // Low notes, where the narrow low cuts build the largest histories.
  SineFeed low{23, kRate, 0.25}, mid{31, kRate, 0.25};
  const auto feed = [&](int frames)
  {
    double largest = 0.0;
    for (int done = 0; done < frames; done += 512)
    {
      Block b(512);
      for (int i = 0; i < 512; ++i)
      {
        const double t = static_cast<double>(low.n + i);
        b.left[i] = b.right[i] = 0.25 * std::sin(6.283185307179586 * low.hz * t / kRate) +
                                 0.25 * std::sin(6.283185307179586 * mid.hz * t / kRate);
      }
      low.n += 512;
      for (auto& band : chain)
        band->process(b.channels(), 512);
      for (int i = 0; i < 512; ++i)
        largest = std::max(largest, std::fabs(b.left[i]));
    }
    return largest;
  };
  feed(kRate);
  double bound = chainPeak();

  // Learning again: bands 0 to 33 off, the harmonic phase runs, then the new
  // layout comes in at other frequencies, places and types.
  for (int i = 0; i < 34; ++i)
    chain[i]->setEnabled(false);
  bound = std::max(bound, chainPeak());
  double largest = feed(kRate / 2);
  learn(19, 16000, 0.7, 9);
  bound = std::max(bound, chainPeak());
  largest = std::max(largest, feed(kRate));
  EXPECT_LE(largest, 2.0 * bound * 0.5 + 1e-9);
}

// The tilt's output scale glides with its shelf: a change of gain moves the
// low end as smoothly as the top, without a step.
TEST(eqBand, TiltChangesWithoutAStep)
{
  const struct
  {
    int rate;
    double from, to, sineHz;
  } cases[] = {{48000, -6, 6, 100}, {88200, 6, -6, 100}, {88200, 0, 12, 60}, {96000, -3, 9, 3000}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz: " << c.from << " to " << c.to << " dB at " << c.sineHz << " Hz");
    auto band = settledBand(kTilt, 1000, 1.0, c.from, c.rate);
    SineFeed sine{c.sineHz, static_cast<double>(c.rate)};
    Block block(64);
    double last = NAN;
    const auto largestStep = [&](int frames)
    {
      double step = 0.0;
      for (int done = 0; done < frames; done += 64)
      {
        for (int i = 0; i < 64; ++i)
          block.left[i] = block.right[i] =
              0.5 * std::sin(6.283185307179586 * c.sineHz * static_cast<double>(sine.n + i) / c.rate);
        sine.n += 64;
        band->process(block.channels(), 64);
        for (double v : block.left)
        {
          if (!std::isnan(last))
            step = std::max(step, std::fabs(v - last));
          last = v;
        }
      }
      return step;
    };
    const double settledStep = largestStep(c.rate / 10);
    const double before = band->getMagnitude(c.sineHz);
    band->setGain(c.to);
    const double after = band->getMagnitude(c.sineHz);
    const double changeStep = largestStep(c.rate / 5);
    // A smooth change of level steps no further than the louder of the two
    // settled sines.
    EXPECT_LE(changeStep, settledStep * std::max(before, after) / before * 1.05);
  }
}

// process, the setters and the curve allocate nothing.
TEST(eqBand, ProcessUpdatesAndCurveAllocateNothing)
{
  auto band = settledBand(kRbjBandShelf, 1000, 1.0, 3.0);
  Block block(512, 0.1);
  AllocationCounter counter;
  for (int type = 0; type < kNumBandFilterTypes; ++type)
  {
    band->setType(type);
    band->setFrequency(400 + 100 * type);
    band->setQ(0.5 + type * 0.3);
    band->setGain(type - 7.0);
    band->process(block.channels(), 512);
    for (int i = 0; i < 256; ++i)
      (void)band->getMagnitude(20.0 * std::pow(1000.0, i / 255.0));
    band->process(block.channels(), 512);
  }
  band->setSolo(true);
  band->setChannelMode(kChannelModeSide);
  band->setDynamic(true);
  band->process(block.channels(), 512);
  EXPECT_EQ(counter.allocations(), 0u);
}

// The dynamic mode follows the level and moves the designs every block.
TEST(eqBand, DynamicModeFollowsTheLevel)
{
  auto band = settledBand(kRbjBandShelf, 1000, 1.0, 6.0);
  band->setDynamic(true);
  Block loud(256, 0.9);
  band->process(loud.channels(), 256);
  const double f = peakDesign(*band).getParam(1);
  EXPECT_GT(f, 1000.0);
  EXPECT_LE(f, 1000.0 + 10.0 * (5.0 + 3.0));
}

// Three threads on one chain: the audio thread processes (and now and then
// prepares) block after block, the host thread changes gains, the editor
// thread builds curves. Run under ThreadSanitizer by scripts/test.
TEST(eqBandConcurrency, ProcessSetGainAndCurvesTogether)
{
  const int types[] = {kRbjBandShelf, kRbjBandShelf, kRbjLowShelf,         kRbjHighShelf,
                       kRbjHighPass,  kTilt,         kButterworthBandShelf};
  std::vector<std::unique_ptr<eqBand>> chain;
  for (int i = 0; i < 7; ++i)
  {
    auto band = std::make_unique<eqBand>();
    band->setEnabled(true);
    band->setType(types[i]);
    band->setFrequency(100 + 400 * i);
    band->setQ(1.5);
    band->setNumChannels(2);
    band->prepare(88200);
    chain.push_back(std::move(band));
  }

  std::atomic<bool> done{false};
  std::thread audio(
      [&]
      {
        Block block(256, 0.0);
        for (int n = 0; n < 300; ++n)
        {
          for (int i = 0; i < 256; ++i)
            block.left[i] = block.right[i] = std::sin((n * 256 + i) * 0.01);
          for (auto& band : chain)
            band->process(block.channels(), 256);
          if (n % 40 == 39)
            for (auto& band : chain)
              band->prepare(n % 80 == 39 ? 44100 : 88200);
        }
        done = true;
      });
  std::thread host(
      [&]
      {
        for (int n = 0; !done; ++n)
        {
          for (auto& band : chain)
            band->setGain(std::sin(n * 0.1) * 9.0);
          if (n % 8 == 0)
            chain[1]->setEnabled(n % 16 == 0);
          std::this_thread::yield();
        }
      });
  std::thread editor(
      [&]
      {
        std::vector<double> curve(256);
        while (!done)
          for (int i = 0; i < 256; ++i)
          {
            double product = 1.0;
            for (auto& band : chain)
              product *= band->getMagnitude(20.0 * std::pow(1000.0, i / 255.0));
            curve[i] = product;
          }
        for (double v : curve)
          EXPECT_TRUE(std::isfinite(v));
      });
  audio.join();
  host.join();
  editor.join();
}

// A gain set while the editor is building a curve reaches the curve: the
// change is never consumed with the values read before it.
TEST(eqBandConcurrency, GainSetDuringACurveReachesTheCurve)
{
  eqBand band, alone;
  band.setEnabled(true);
  alone.setEnabled(true);
  const auto reference = [&](double gain)
  {
    alone.setGain(gain);
    return alone.getMagnitude(1000);
  };
  std::atomic<bool> done{false};
  std::atomic<long> curves{0};
  std::thread editor(
      [&]
      {
        while (!done)
        {
          (void)band.getMagnitude(1000);
          curves.fetch_add(1);
        }
      });

  int stale = 0;
  for (int n = 1; n <= 10000; ++n)
  {
    const double gain = (n % 2 ? 1.0 : -1.0) * (1.0 + n % 12);
    band.setGain(gain);
    // Let the editor finish the curve it was building when the gain came.
    const long seen = curves.load();
    while (curves.load() < seen + 1)
      std::this_thread::yield();
    if (band.getMagnitude(1000) != reference(gain))
      ++stale;
  }
  done = true;
  editor.join();
  EXPECT_EQ(stale, 0);
}
} // namespace
