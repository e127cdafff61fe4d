#include "learning/AutoGain.h"

#include "tests/support/AllocationCounter.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <vector>

namespace
{
constexpr int kRate = 48000;

std::vector<double> sine(double amplitudeDbfs, double frequency, double seconds, int rate = kRate)
{
  std::vector<double> out(static_cast<std::size_t>(seconds * rate));
  const double amplitude = std::pow(10.0, amplitudeDbfs / 20.0);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate);
  return out;
}

// Feeds the channels to the meter in 512-frame blocks, as a host would.
template <class Meter> void feed(Meter& meter, std::vector<std::vector<double>>& channels)
{
  const std::size_t total = channels.front().size();
  std::vector<double*> pointers(channels.size());
  for (std::size_t start = 0; start < total; start += 512)
  {
    const auto frames = static_cast<int32_t>(std::min<std::size_t>(512, total - start));
    for (std::size_t c = 0; c < channels.size(); ++c)
      pointers[c] = channels[c].data() + start;
    meter.process(pointers.data(), frames);
  }
}

template <class Meter> void prepareMeter(Meter& meter, int channels, int rate = kRate)
{
  meter.setNumChannels(channels);
  meter.prepare(rate);
}

// A meter whose loudness the test dictates, to follow the gain rules reading by reading.
class ScriptedMeter : public AutoGainBase
{
public:
  double loudness = -100.0;
  double getLoudness() override { return loudness; }
  void addFrames(const double* const*, int32_t) override {}
  void init(int32_t) override {}
  void reset() override {}
  double smoothedGain() const { return mSmoothedGain; }
  double updateLoudness() const { return mUpdateLoudness; }
};

double dbToGain(double db) { return std::pow(10.0, db / 20.0); }
} // namespace

// EBU Tech 3341, case 1: a 1 kHz stereo sine reads its level per channel as integrated loudness.
TEST(AutoGainLUFSIntegrated, ReadsTheReferenceSineLevels)
{
  for (double level : {-23.0, -33.0})
  {
    AutoGainLUFSIntegrated meter;
    prepareMeter(meter, 2);
    std::vector<std::vector<double>> stereo(2, sine(level, 1000.0, 20.0));
    feed(meter, stereo);
    EXPECT_NEAR(meter.getLoudness(), level, 0.1) << "sine at " << level << " dBFS";
  }
}

TEST(AutoGainLUFSIntegrated, ReadsTheFloorUntilTheFirstBlockAndForSilence)
{
  struct Case
  {
    const char* name;
    double level; // dBFS, or -inf for digital silence
    double seconds;
  };
  const Case cases[] = {
      {"fresh meter", 0.0, 0.0},
      {"loud but shorter than one 400 ms block", -10.0, 0.3},
      {"two seconds of digital silence", -std::numeric_limits<double>::infinity(), 2.0},
  };
  for (const auto& c : cases)
  {
    AutoGainLUFSIntegrated meter;
    prepareMeter(meter, 2);
    if (c.seconds > 0)
    {
      std::vector<std::vector<double>> stereo(2, sine(c.level, 1000.0, c.seconds));
      feed(meter, stereo);
    }
    EXPECT_EQ(meter.getLoudness(), -70.0) << c.name;
  }
}

TEST(AutoGainLUFSShortTerm, SilenceIsMinusInfinityAndNoStateIsMinus100)
{
  AutoGainLUFSShortTerm silent;
  prepareMeter(silent, 2);
  std::vector<std::vector<double>> stereo(2, std::vector<double>(kRate * 4, 0.0));
  feed(silent, stereo);
  EXPECT_EQ(silent.getLoudness(), -std::numeric_limits<double>::infinity());

  AutoGainLUFSShortTerm neverPrepared;
  EXPECT_EQ(neverPrepared.getLoudness(), -100.0);
  AutoGainLUFSShortTerm noChannels; // the library refuses a state for 0 channels
  prepareMeter(noChannels, 0);
  EXPECT_FALSE(noChannels.hasState());
  EXPECT_EQ(noChannels.getLoudness(), -100.0);
}

TEST(AutoGainLUFSShortTerm, ReadsAStereoSine)
{
  AutoGainLUFSShortTerm meter;
  prepareMeter(meter, 2);
  std::vector<std::vector<double>> stereo(2, sine(-23.0, 1000.0, 4.0));
  feed(meter, stereo);
  EXPECT_NEAR(meter.getLoudness(), -23.0, 0.1);
}

// The channel map decides each channel's weight: centre and left/right count 1, surrounds about +1.5 dB,
// an unused channel not at all.
TEST(AutoGainLUFS, ChannelMapsByChannelCount)
{
  AutoGainLUFSIntegrated mono;
  prepareMeter(mono, 1);
  std::vector<std::vector<double>> one(1, sine(-23.0, 1000.0, 5.0));
  feed(mono, one);
  const double reference = mono.getLoudness();

  struct Case
  {
    int channels;
    int active;
    double expectedOffset; // LU against the mono reference; NAN for a channel that is not measured
  };
  const Case cases[] = {
      {2, 0, 0.0}, {2, 1, 0.0},              // left, right
      {3, 2, 0.0},                           // centre
      {4, 0, 0.0}, {4, 2, 1.5}, {4, 3, 1.5}, // library default map for four: left, right, surrounds
      {5, 3, 1.5}, {5, 4, 1.5},              // left and right surround
      {6, 3, NAN}, {6, 4, 1.5}, {6, 5, 1.5}, // unused, then the surrounds
  };
  for (const auto& c : cases)
  {
    AutoGainLUFSIntegrated meter;
    prepareMeter(meter, c.channels);
    std::vector<std::vector<double>> channels(c.channels, std::vector<double>(one[0].size(), 0.0));
    channels[c.active] = one[0];
    feed(meter, channels);
    if (std::isnan(c.expectedOffset))
      EXPECT_EQ(meter.getLoudness(), -70.0) << c.channels << " channels, active " << c.active;
    else
      EXPECT_NEAR(meter.getLoudness() - reference, c.expectedOffset, 0.05)
          << c.channels << " channels, active " << c.active;
  }
}

TEST(AutoGainLUFS, DualMonoReadsTheLoudestChannelPlus3)
{
  AutoGainLUFSIntegrated meter;
  meter.setDualMono(true);
  prepareMeter(meter, 2);
  std::vector<std::vector<double>> channels{sine(-23.0, 1000.0, 5.0), sine(-33.0, 1000.0, 5.0)};
  feed(meter, channels);

  AutoGainLUFSIntegrated mono;
  prepareMeter(mono, 1);
  std::vector<std::vector<double>> left{channels[0]};
  feed(mono, left);
  EXPECT_NEAR(meter.getLoudness(), mono.getLoudness() + 3.0, 1e-9);
  EXPECT_NEAR(meter.getChannelLoudness(1), meter.getChannelLoudness(0) - 10.0, 0.05);
}

// Owners always give one or two channels and a rate before feeding, but a meter must never step outside
// its arrays: no state, more channels than dual-mono supports, no audio.
TEST(AutoGainLUFS, UnusualSetUpsStayInsideTheirArrays)
{
  std::vector<std::vector<double>> nine(9, sine(-23.0, 1000.0, 1.0));
  std::vector<double*> pointers;
  for (auto& channel : nine)
    pointers.push_back(channel.data());

  AutoGainLUFSIntegrated unprepared;
  unprepared.setNumChannels(2);
  unprepared.process(pointers.data(), 512);
  EXPECT_EQ(unprepared.getLoudness(), -70.0);

  AutoGainLUFSIntegrated dualMono;
  dualMono.setDualMono(true);
  prepareMeter(dualMono, 9);
  feed(dualMono, nine);
  // Seven channels measured, the rest ignored; each mono -23 dBFS sine reads -26 LUFS, +3 in dual-mono.
  EXPECT_NEAR(dualMono.getLoudness(), -23.0, 0.1);

  AutoGainLUFSShortTerm shortTerm;
  prepareMeter(shortTerm, 2);
  shortTerm.process(nullptr, 512);
  shortTerm.process(pointers.data(), 0);
  shortTerm.process(pointers.data(), -5);
  EXPECT_EQ(shortTerm.getLoudness(), -std::numeric_limits<double>::infinity());

  AutoGainLUFSIntegrated badRate;
  prepareMeter(badRate, 2, -44100);
  badRate.process(pointers.data(), 512);
  EXPECT_EQ(badRate.getLoudness(), -70.0);
}

// The channel count and the dual-mono flag take effect at the next init or reset: until then a prepared
// stereo meter keeps measuring the stereo input the way its states were made, and reads the same as a
// meter without the pending change. After the reset it measures by the new settings.
TEST(AutoGainLUFS, PendingSettingsWaitForTheNextReset)
{
  std::vector<std::vector<double>> stereo{sine(-20.0, 1000.0, 3.0), sine(-26.0, 500.0, 3.0)};
  AutoGainLUFSIntegrated plain;
  prepareMeter(plain, 2);
  feed(plain, stereo);
  const double reference = plain.getLoudness();
  ASSERT_GT(reference, -23.0);

  struct Case
  {
    const char* name;
    int channels;
    bool dualMono;
    double afterReset; // LUFS once a reset has applied the settings and the same input is fed again
  };
  const Case cases[] = {
      {"mono", 1, false, -23.0},          // the left channel alone, as centre: a -20 dBFS sine reads -23
      {"dual-mono", 2, true, -20.0},      // the louder channel's own loudness + 3
      {"dual-mono mono", 1, true, -20.0}, // one state, for the left channel
      {"six channels", 6, false, 0.0},    // never reset here: the owner then gives six channels
  };
  for (const auto& c : cases)
  {
    AutoGainLUFSIntegrated integrated;
    AutoGainLUFSShortTerm shortTerm;
    prepareMeter(integrated, 2);
    prepareMeter(shortTerm, 2);
    integrated.setNumChannels(c.channels);
    integrated.setDualMono(c.dualMono);
    shortTerm.setNumChannels(c.channels);
    shortTerm.setDualMono(c.dualMono);
    feed(integrated, stereo);
    feed(shortTerm, stereo);
    EXPECT_NEAR(integrated.getLoudness(), reference, 1e-9) << c.name;
    EXPECT_NEAR(shortTerm.getLoudness(), reference, 0.1) << c.name;

    if (c.channels > 2)
      continue; // the owner then gives as many channels as it asked for
    integrated.reset();
    feed(integrated, stereo);
    EXPECT_NEAR(integrated.getLoudness(), c.afterReset, 0.1) << c.name << " after reset";
  }
}

TEST(AutoGainLUFS, ProcessVectorUsesTheFirstChannelsLength)
{
  AutoGainLUFSIntegrated whole;
  prepareMeter(whole, 2);
  whole.processVector({sine(-23.0, 1000.0, 3.0), sine(-23.0, 1000.0, 3.0)});
  EXPECT_NEAR(whole.getLoudness(), -23.0, 0.1);

  AutoGainLUFSIntegrated tooFewChannels;
  prepareMeter(tooFewChannels, 2);
  tooFewChannels.processVector({sine(-23.0, 1000.0, 3.0)});
  EXPECT_EQ(tooFewChannels.getLoudness(), -70.0);

  AutoGainLUFSIntegrated shorterSecond; // reads no further than the shorter channel
  prepareMeter(shorterSecond, 2);
  shorterSecond.processVector({sine(-23.0, 1000.0, 3.0), sine(-23.0, 1000.0, 1.0)});
  EXPECT_GT(shorterSecond.getLoudness(), -70.0);
}

TEST(AutoGainLUFS, ProcessAllocatesNothingOnceTheBufferHasGrown)
{
  AutoGainLUFSShortTerm meter;
  prepareMeter(meter, 2);
  std::vector<std::vector<double>> stereo(2, sine(-23.0, 1000.0, 0.1));
  double* pointers[] = {stereo[0].data(), stereo[1].data()};
  meter.process(pointers, 512);
  AllocationCounter counter;
  for (int i = 0; i < 8; ++i)
    meter.process(pointers, 512);
  meter.process(pointers, 100);
  EXPECT_EQ(counter.allocations(), 0u);
}

TEST(AutoGainBase, TargetGainFollowsTheLoudestReadingAboveTheGate)
{
  struct Case
  {
    const char* name;
    double gate;
    std::vector<double> readings;
    double expectedGainDb;
  };
  const Case cases[] = {
      {"rise then fall keeps the gain of the loudest", -120.0, {-30.0, -20.0, -30.0}, -4.0},
      {"boost capped at +30 dB", -120.0, {-70.0}, 30.0},
      {"cuts are not capped", -120.0, {10.0}, -34.0},
      {"below the gate never updates", -40.0, {-50.0, -45.0}, 0.0},
      {"gate is inclusive", -40.0, {-40.0}, 16.0},
  };
  for (const auto& c : cases)
  {
    ScriptedMeter meter;
    meter.prepare(kRate);
    meter.setGate(c.gate);
    meter.setTargetLoudness(-24.0); // reads -100: below every reading, no update
    for (double reading : c.readings)
    {
      meter.loudness = reading;
      meter.process(nullptr, 64);
    }
    EXPECT_NEAR(20.0 * std::log10(meter.getTargetGain()), c.expectedGainDb, 1e-9) << c.name;
  }
}

TEST(AutoGainLUFSIntegrated, TargetOnAFreshMeterIsCappedAt30dB)
{
  AutoGainLUFSIntegrated meter;
  prepareMeter(meter, 2);
  meter.setGate(-100.0);
  meter.setTargetLoudness(-24.0);
  EXPECT_EQ(meter.getLoudness(), -70.0);
  EXPECT_NEAR(meter.getTargetGain(), 31.6227766, 1e-6); // not 10^(46/20)
}

TEST(AutoGainBase, FreezeLatchesOnceNearTheLastUpdate)
{
  ScriptedMeter meter;
  meter.setFreeze(true);
  meter.prepare(kRate);
  meter.loudness = -30.0; // ratio 0.3 to the starting -100: updates
  meter.setTargetLoudness(-24.0);
  EXPECT_NEAR(meter.getTargetGain(), dbToGain(6.0), 1e-12);
  meter.loudness = -33.0; // ratio 1.1 to -30: latches, no update and no smoothing for this block
  meter.process(nullptr, 16);
  EXPECT_NEAR(meter.getTargetGain(), dbToGain(6.0), 1e-12);
  EXPECT_EQ(meter.smoothedGain(), 0.0);
  meter.process(nullptr, 16); // latched: freeze mode now updates on every block
  EXPECT_NEAR(meter.getTargetGain(), dbToGain(9.0), 1e-12);
  EXPECT_GT(meter.smoothedGain(), 0.0);
  meter.loudness = -32.0; // latched for good: no second latch, and a quieter reading still updates
  meter.process(nullptr, 16);
  EXPECT_NEAR(meter.getTargetGain(), dbToGain(8.0), 1e-12);
}

TEST(AutoGainBase, SmoothingCoversOneMinusOneOverEIn600ms)
{
  for (int rate : {44100, 48000, 96000})
  {
    ScriptedMeter meter;
    meter.prepare(rate);
    meter.loudness = -24.0;
    meter.setTargetLoudness(-24.0); // target gain 1, smoothed gain 0
    ASSERT_EQ(meter.getTargetGain(), 1.0);
    const int frames = static_cast<int>(0.6 * rate);
    meter.process(nullptr, frames);
    EXPECT_NEAR(meter.getOutputGain(), 1.0 - std::exp(-1.0), 1e-6) << rate;
  }
}

TEST(AutoGainBase, ApplyGainScalesTheMeasuredChannelsOnly)
{
  ScriptedMeter meter;
  meter.setNumChannels(1);
  meter.setApplyGain(true);
  meter.prepare(kRate);
  meter.loudness = -24.0;
  meter.setTargetLoudness(-24.0);
  std::vector<double> first(256, 1.0), second(256, 1.0);
  double* pointers[] = {first.data(), second.data()};
  meter.process(pointers, 256);
  EXPECT_EQ(first.back(), meter.getOutputGain());
  EXPECT_GT(first.back(), first.front());
  EXPECT_EQ(second.back(), 1.0);
}

// EBU Tech 3341, cases 1 to 5 (1 kHz stereo sines, integrated loudness -23 or -33 LUFS within 0.1 LU):
// the histogram mode reads them within 0.1 LU as well, and within 0.05 LU of the block-list mode.
TEST(AutoGainLUFSIntegrated, HistogramModeKeepsTech3341)
{
  struct Segment
  {
    double level, seconds;
  };
  struct Case
  {
    const char* name;
    std::vector<Segment> segments;
    double expected;
  };
  const Case cases[] = {
      {"case 1", {{-23.0, 20.0}}, -23.0},
      {"case 2", {{-33.0, 20.0}}, -33.0},
      {"case 3", {{-36.0, 10.0}, {-23.0, 60.0}, {-36.0, 10.0}}, -23.0},
      {"case 4", {{-72.0, 10.0}, {-36.0, 10.0}, {-23.0, 60.0}, {-36.0, 10.0}, {-72.0, 10.0}}, -23.0},
      {"case 5", {{-26.0, 20.0}, {-20.0, 20.1}, {-26.0, 20.0}}, -23.0},
  };
  for (const auto& c : cases)
  {
    std::vector<double> signal;
    for (const auto& segment : c.segments)
    {
      const auto part = sine(segment.level, 1000.0, segment.seconds);
      signal.insert(signal.end(), part.begin(), part.end());
    }
    std::vector<std::vector<double>> stereo(2, signal);
    AutoGainLUFSIntegrated list, histogram;
    histogram.setHistogram(true);
    prepareMeter(list, 2);
    prepareMeter(histogram, 2);
    feed(list, stereo);
    feed(histogram, stereo);
    EXPECT_NEAR(histogram.getLoudness(), c.expected, 0.1) << c.name;
    EXPECT_NEAR(histogram.getLoudness(), list.getLoudness(), 0.05) << c.name;
  }
}
