#include "learning/AutoGain.h"

#include "tests/support/AllocationCounter.h"

#include <cmath>
#include <ebur128.h>
#include <functional>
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

// Blocks of any length, longer than any before them included, are measured without allocating: the
// library gets them in pieces of the buffer that preparing made. (The integrated meter in its histogram
// mode, as the learner feeds it on the audio thread; the block list of the other mode grows.)
TEST(AutoGainLUFS, ProcessAllocatesNothingWhateverTheBlockLength)
{
  AutoGainLUFSShortTerm shortTerm;
  AutoGainLUFSIntegrated integrated;
  integrated.setHistogram(true);
  prepareMeter(shortTerm, 2);
  prepareMeter(integrated, 2);
  std::vector<std::vector<double>> stereo(2, sine(-23.0, 1000.0, 0.5));
  double* pointers[] = {stereo[0].data(), stereo[1].data()};
  AllocationCounter counter;
  for (const int frames : {512, 1, 5000, 100, 20000})
  {
    shortTerm.process(pointers, frames);
    integrated.process(pointers, frames);
  }
  EXPECT_EQ(counter.allocations() + counter.cAllocations(), 0u);
}

namespace
{
// A stereo stream whose short-term loudness moves: tone bursts and noise at changing levels.
std::vector<std::vector<double>> movingStream(double seconds, int rate)
{
  std::vector<std::vector<double>> stereo(2, std::vector<double>(static_cast<std::size_t>(seconds * rate)));
  uint32_t noise = 99;
  for (std::size_t i = 0; i < stereo[0].size(); ++i)
  {
    const double t = static_cast<double>(i) / rate;
    noise = noise * 1664525u + 1013904223u;
    const double level = std::pow(10.0, (-30.0 + 12.0 * std::sin(2.1 * t)) / 20.0);
    const double burst = std::fmod(t, 0.7) < 0.2 ? 0.3 * std::sin(2.0 * std::numbers::pi * 440.0 * t) : 0.0;
    stereo[0][i] = level * (static_cast<double>(noise) / 4294967296.0 - 0.5) + burst;
    stereo[1][i] = 0.5 * stereo[0][i] + 0.5 * burst;
  }
  return stereo;
}
} // namespace

// The short-term window is the library's own 3 s, kept as a ring of short segments: at every segment
// boundary it reads what the library's own (whole-window) read answers, and at any point it reads the
// same whatever blocks the stream came in (one frame at a time, 512 or ragged).
TEST(AutoGainLUFSShortTerm, ReadsTheLibrarysWindowWhateverTheBlocks)
{
  for (const int rate : {48000, 44100, 22050})
  {
    auto stream = movingStream(7.0, rate);
    const auto frames = static_cast<int64_t>(stream[0].size());
    const int segment = AutoGainLUFS::shortTermSegmentFrames(rate);
    ebur128_state* library = ebur128_init(2, static_cast<unsigned long>(rate), EBUR128_MODE_S);
    ebur128_set_channel(library, 0, EBUR128_LEFT);
    ebur128_set_channel(library, 1, EBUR128_RIGHT);

    // Readings at every 512th frame, three ways.
    struct Feed
    {
      const char* name;
      std::function<int64_t(int64_t)> blockAt; // block length starting at a frame
    };
    const Feed feeds[] = {
        {"one frame", [](int64_t) { return int64_t{1}; }},
        {"512 frames", [](int64_t) { return int64_t{512}; }},
        {"ragged", [](int64_t at) { return 1 + (at * 7919) % 700; }},
    };
    std::vector<std::vector<double>> readings;
    for (const auto& feed : feeds)
    {
      AutoGainLUFSShortTerm meter;
      prepareMeter(meter, 2, rate);
      std::vector<double>& read = readings.emplace_back();
      for (int64_t at = 0; at < frames;)
      {
        // Blocks end on every 512th frame, so that each feed reads there.
        const auto n = static_cast<int32_t>(std::min({feed.blockAt(at), 512 - at % 512, frames - at}));
        double* block[] = {stream[0].data() + at, stream[1].data() + at};
        meter.process(block, n);
        at += n;
        if (at % 512 == 0)
          read.push_back(meter.getLoudness());

        if (&feed == &feeds[0])
        {
          const double frame[] = {stream[0][static_cast<std::size_t>(at - 1)],
                                  stream[1][static_cast<std::size_t>(at - 1)]};
          ebur128_add_frames_double(library, frame, 1);
          if (at % segment == 0)
          {
            double expected = 0.0;
            ebur128_loudness_shortterm(library, &expected);
            ASSERT_NEAR(meter.getLoudness(), expected, 1e-9) << rate << " Hz, frame " << at;
          }
        }
      }
    }
    ebur128_destroy(&library);
    ASSERT_EQ(readings[0].size(), static_cast<std::size_t>(frames / 512));
    for (std::size_t f = 1; f < readings.size(); ++f)
      for (std::size_t i = 0; i < readings[0].size(); ++i)
        ASSERT_NEAR(readings[f][i], readings[0][i], 1e-9) << rate << " Hz, " << feeds[f].name << ", reading " << i;
  }
}

// EBU Tech 3341's short-term case: a 1 kHz stereo sine alternating 1.34 s at -20 dBFS and 1.66 s at
// -30 dBFS reads -23.0 +-0.1 LUFS from 3 s on, at every block: the window holds exactly 3 s at every rate.
TEST(AutoGainLUFSShortTerm, KeepsTheTech3341AlternatingCaseSteady)
{
  for (const int rate : {48000, 44100, 22050, 11025})
  {
    const auto loud = sine(-20.0, 1000.0, 1.34, rate), quiet = sine(-30.0, 1000.0, 1.66, rate);
    std::vector<double> signal;
    for (int period = 0; period < 5; ++period)
    {
      signal.insert(signal.end(), loud.begin(), loud.end());
      signal.insert(signal.end(), quiet.begin(), quiet.end());
    }
    AutoGainLUFSShortTerm meter;
    prepareMeter(meter, 2, rate);
    std::vector<std::vector<double>> stereo(2, signal);
    const std::size_t settled = static_cast<std::size_t>(3 * rate) + 512;
    double lowest = 0.0, highest = -100.0;
    for (std::size_t start = 0; start + 512 <= signal.size(); start += 512)
    {
      double* block[] = {stereo[0].data() + start, stereo[1].data() + start};
      meter.process(block, 512);
      if (start >= settled)
      {
        lowest = std::min(lowest, meter.getLoudness());
        highest = std::max(highest, meter.getLoudness());
      }
    }
    EXPECT_NEAR(lowest, -23.0, 0.1) << rate << " Hz";
    EXPECT_NEAR(highest, -23.0, 0.1) << rate << " Hz";
  }
}

// The gated loudness is read from the library only when a gating block completes; every reading still
// equals the library's own at that frame, including at rates whose 100 ms is not a whole number of frames.
TEST(AutoGainLUFSIntegrated, ReadsTheLibrarysLoudnessAtEveryFrame)
{
  for (const int rate : {48000, 11025})
  {
    auto stream = movingStream(2.5, rate);
    AutoGainLUFSIntegrated meter;
    meter.setHistogram(true);
    prepareMeter(meter, 2, rate);
    ebur128_state* library = ebur128_init(2, static_cast<unsigned long>(rate), EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM);
    ebur128_set_channel(library, 0, EBUR128_LEFT);
    ebur128_set_channel(library, 1, EBUR128_RIGHT);
    for (std::size_t i = 0; i < stream[0].size(); ++i)
    {
      double* frame[] = {&stream[0][i], &stream[1][i]};
      meter.process(frame, 1);
      const double interleaved[] = {stream[0][i], stream[1][i]};
      ebur128_add_frames_double(library, interleaved, 1);
      double expected = -100.0;
      ebur128_loudness_global(library, &expected);
      if (!std::isfinite(expected) || expected < -70.0)
        expected = -70.0;
      ASSERT_EQ(meter.getLoudness(), expected) << rate << " Hz, frame " << i;
    }
    ebur128_destroy(&library);
  }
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
