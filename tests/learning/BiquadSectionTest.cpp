/*
 * Tests BiquadSection only through its public setters, its stage(type, channel) accessor and
 * process. Three helpers support them: noise makes seeded input, magnitudeAt evaluates a stage's
 * transfer function, and run feeds a left/right pair of vectors. The tests cover the defaults, the
 * small changes that are ignored, the Q cap, the channel cap, the history each type keeps, the
 * coefficient values, bypass, unknown types, racing setters, frequencies too high for the rate,
 * and recovery from non-finite history.
 */
#include "learning/BiquadSection.h"

#include <atomic>
#include <cmath>
#include <complex>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

namespace
{
// Returns n uniform samples in [-1, 1) from a Mersenne Twister seeded with seed. The same seed
// always gives the same block, and different seeds give distinct left and right channels.
std::vector<double> noise(std::size_t n, unsigned seed = 7)
{
  std::mt19937 engine(seed);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> out(n);
  for (auto& v : out)
    v = dist(engine);
  return out;
}

// |H| of a stage at a frequency, from its coefficients.
double magnitudeAt(const RBJ::BiquadFilter& s, double frequency, double rate)
{
  // z1 is e^(-jω) with ω = 2πf/rate. At frequency 0, z1 is 1, so the result is the DC gain
  // |b0+b1+b2| / |1+a1+a2|. The leading 1 in the denominator treats the stored coefficients as
  // already divided by a0.
  const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * frequency / rate);
  const std::complex<double> z2 = z1 * z1;
  return std::abs((s.b0 + s.b1 * z1 + s.b2 * z2) / (1.0 + s.a1 * z1 + s.a2 * z2));
}

// Compares only the five coefficients, exactly and not the history. The same flag says whether
// equality is expected.
void expectSameCoefficients(const RBJ::BiquadFilter& a, const RBJ::BiquadFilter& b, bool same)
{
  const bool equal = a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2;
  EXPECT_EQ(equal, same);
}

void run(BiquadSection& section, std::vector<double>& left, std::vector<double>& right)
{
  // process reads a channel-pointer array and a sample count taken from left, so right must be at
  // least as long as left.
  double* channels[] = {left.data(), right.data()};
  section.process(channels, static_cast<int32_t>(left.size()));
}
} // namespace

TEST(BiquadSection, StartsAsADisabledPeakingSection)
{
  BiquadSection section;
  EXPECT_FALSE(section.isEnabled());
  EXPECT_EQ(section.getType(), 4);
  EXPECT_EQ(section.getFrequency(), 1000);
  EXPECT_EQ(section.getQ(), 0.707);
  ASSERT_NE(section.stage(4, 0), nullptr);
  ASSERT_NE(section.stage(4, 1), nullptr);
  EXPECT_NE(dynamic_cast<const RBJ::PeakingEQ*>(section.stage(4, 0)), nullptr);
  // By default type 4 has stages and type 10 has none. Later tests get a type-10 stage after
  // calling setType(10).
  EXPECT_EQ(section.stage(10, 0), nullptr);
}

TEST(BiquadSection, ZeroDecibelSectionsPassTheSignal)
{
  // With the gain left at its default, these gain-driven types must reproduce the input within
  // 1e-12.
  for (int type : {4, 6, 8})
  {
    BiquadSection section;
    section.setType(type);
    section.setFrequency(800);
    section.setQ(0.5);
    section.setEnabled(true);
    auto left = noise(4096), right = noise(4096, 9);
    const auto inLeft = left, inRight = right;
    run(section, left, right);
    for (std::size_t i = 0; i < left.size(); ++i)
    {
      ASSERT_NEAR(left[i], inLeft[i], 1e-12) << "type " << type << " sample " << i;
      ASSERT_NEAR(right[i], inRight[i], 1e-12) << "type " << type << " sample " << i;
    }
  }
}

TEST(BiquadSection, GainAndQIgnoreChangesWithinTheTolerance)
{
  struct Case
  {
    const char* name;
    double gain, q;
    bool recomputes;
  };
  // The cases expect a change of 0.0005 to be dropped and a change of 0.002 to recompute, for both
  // gain and Q.
  const Case cases[] = {
      {"gain 3.0 -> 3.0005", 3.0005, 0.707, false},
      {"gain 3.0 -> 3.002", 3.002, 0.707, true},
      {"Q 0.707 -> 0.7075", 3.0, 0.7075, false},
      {"Q 0.707 -> 0.709", 3.0, 0.709, true},
  };
  for (const auto& c : cases)
  {
    BiquadSection section;
    section.setGain(3.0);
    const RBJ::BiquadFilter before = *section.stage(4, 0);
    section.setGain(c.gain);
    section.setQ(c.q);
    expectSameCoefficients(*section.stage(4, 0), before, !c.recomputes);
    // An ignored change also leaves the getter at the old value, so setGain(3.0005) keeps getGain
    // at 3.0.
    EXPECT_EQ(section.getGain() != 3.0 || section.getQ() != 0.707, c.recomputes) << c.name;
  }
}

TEST(BiquadSection, OnlyTheShelvesLimitQ)
{
  struct Case
  {
    int type;
    bool limited;
  };
  // For types 6 and 8, Q 20 and Q 10 give identical coefficients, so Q is capped at or below 10
  // there. For types 4, 0 and 10 the two differ. getQ still reports the 20 that was set.
  for (const Case c : {Case{6, true}, Case{8, true}, Case{4, false}, Case{0, false}, Case{10, false}})
  {
    BiquadSection at20, at10;
    for (auto* section : {&at20, &at10})
    {
      section->setType(c.type);
      section->setGain(6.0);
    }
    at20.setQ(20.0);
    at10.setQ(10.0);
    expectSameCoefficients(*at20.stage(c.type, 0), *at10.stage(c.type, 0), c.limited);
    EXPECT_EQ(at20.getQ(), 20.0);
  }
}

TEST(BiquadSection, ChannelCountIsAtMostTwoAndOneChannelLeavesTheSecondAlone)
{
  BiquadSection section;
  // A request for 6 channels is stored as 2.
  section.setNumChannels(6);
  EXPECT_EQ(section.getNumChannels(), 2);

  section.setNumChannels(1);
  section.setGain(6.0);
  section.setEnabled(true);
  auto left = noise(512);
  const auto input = left;
  // With one channel, the null second pointer would crash if process read it.
  double* channels[] = {left.data(), nullptr}; // the second pointer is never touched
  section.process(channels, 512);
  EXPECT_NE(left, input);
}

TEST(BiquadSection, SwitchingTypeResumesTheOldStagesHistory)
{
  BiquadSection switching, reference;
  for (auto* section : {&switching, &reference})
  {
    section->setGain(6.0);
    section->setEnabled(true);
  }
  auto a = noise(300, 1), b = noise(300, 2), c = noise(300, 3);
  // unused stands in as the right channel for both sections. Only left results are compared.
  auto a2 = a, c2 = c, unused = a;

  run(switching, a, unused);
  run(reference, a2, unused);
  const RBJ::BiquadFilter afterA = *switching.stage(4, 0);

  // While type 10 filters block b, the type-4 stage keeps the y1 and x2 it had after block a.
  switching.setType(10);
  run(switching, b, unused);
  EXPECT_EQ(switching.stage(4, 0)->y1, afterA.y1);
  EXPECT_EQ(switching.stage(4, 0)->x2, afterA.x2);

  switching.setType(4);
  run(switching, c, unused);
  run(reference, c2, unused);
  // The reference never saw block b, so equal output means the type-4 stage resumed exactly where
  // it stopped.
  EXPECT_EQ(c, c2); // as if the band-pass interlude had never happened
}

TEST(BiquadSection, BandPassAt800HzAndQHalfHasAGainOfHalf)
{
  BiquadSection section;
  section.setType(10);
  section.setFrequency(800);
  section.setQ(0.5);
  // At its centre the band-pass gain equals Q, so Q 0.5 gives 0.5. The cookbook case with Q 2
  // below gives 2.
  EXPECT_NEAR(magnitudeAt(*section.stage(10, 0), 800.0, 44100.0), 0.5, 1e-12);

  // The same through the filtering itself: a steady 800 Hz sine comes out at half its amplitude.
  section.setEnabled(true);
  std::vector<double> sine(44100), unused(44100);
  for (std::size_t i = 0; i < sine.size(); ++i)
    sine[i] = std::sin(2.0 * std::numbers::pi * 800.0 * static_cast<double>(i) / 44100.0);
  run(section, sine, unused);
  double peak = 0.0;
  // The first 22050 samples (half a second) are skipped so the start-up transient has died out
  // before the peak is measured.
  for (std::size_t i = 22050; i < sine.size(); ++i)
    peak = std::max(peak, std::fabs(sine[i]));
  EXPECT_NEAR(peak, 0.5, 1e-3);
}

TEST(BiquadSection, CoefficientsFollowTheCookbook)
{
  // Spot values at 1 kHz / 48 kHz: unity DC gain of the low-pass, zero DC of the high-pass and band-pass,
  // the peaking and shelving gains at their defining frequencies.
  struct Case
  {
    int type;
    double gain, q, atFrequency, expectedMagnitude;
  };
  // The low-pass and high-pass at their cutoff give 0.707, the same as Q. For type 8, 24000 Hz is
  // half of 48000. A 6 dB gain is 10^(6/20), about 1.995.
  const Case cases[] = {
      {0, 0.0, 0.707, 0.0, 1.0},
      {0, 0.0, 0.707, 1000.0, 0.707},
      {2, 0.0, 0.707, 0.0, 0.0},
      {2, 0.0, 0.707, 1000.0, 0.707},
      {4, 6.0, 1.0, 1000.0, std::pow(10.0, 6.0 / 20.0)},
      {6, 6.0, 0.707, 0.0, std::pow(10.0, 6.0 / 20.0)},
      {8, 6.0, 0.707, 24000.0, std::pow(10.0, 6.0 / 20.0)},
      {10, 0.0, 2.0, 1000.0, 2.0},
      {10, 0.0, 2.0, 0.0, 0.0},
  };
  for (const auto& c : cases)
  {
    BiquadSection section;
    section.setSampleRate(48000);
    section.setType(c.type);
    section.setGain(c.gain);
    section.setQ(c.q);
    EXPECT_NEAR(magnitudeAt(*section.stage(c.type, 0), c.atFrequency, 48000.0), c.expectedMagnitude, 1e-9)
        << "type " << c.type << " at " << c.atFrequency;
  }
}

TEST(BiquadSection, DisabledSectionLeavesSamplesBitForBitAndComputesNothing)
{
  BiquadSection section;
  section.setGain(12.0);
  const RBJ::BiquadFilter before = *section.stage(4, 0);
  // Marks a recomputation as pending while the section is disabled. The later part of the test
  // shows it is applied once the section is enabled.
  section.markDirty();
  std::vector<double> left = noise(64), right = noise(64, 3);
  // memcmp is used instead of == because NaN never compares equal to itself. The denormal checks
  // that even tiny values are copied through untouched.
  left[3] = std::numeric_limits<double>::quiet_NaN();
  left[4] = std::numeric_limits<double>::denorm_min();
  const auto inLeft = left, inRight = right;
  run(section, left, right);
  EXPECT_EQ(std::memcmp(left.data(), inLeft.data(), left.size() * sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(right.data(), inRight.data(), right.size() * sizeof(double)), 0);
  // An unchanged y1 shows that no filtering ran while the section was disabled.
  EXPECT_EQ(section.stage(4, 0)->y1, before.y1);

  // Enabling it later picks up the pending recomputation.
  section.setEnabled(true);
  auto sample = noise(8);
  auto unused = sample;
  run(section, sample, unused);
  EXPECT_NE(section.stage(4, 0)->y1, 0.0);
}

TEST(BiquadSection, UnknownTypeLeavesTheAudioUnchanged)
{
  BiquadSection section;
  // Type 5 has no stage. The audio passes unchanged, and getType still reports 5.
  section.setType(5);
  section.setEnabled(true);
  auto left = noise(64), right = noise(64, 5);
  const auto input = left;
  run(section, left, right);
  EXPECT_EQ(left, input);
  EXPECT_EQ(section.getType(), 5);
}

// Setters on two threads (the worker's set-up and a state restore) and a filtering thread at once: once
// they are done, the coefficients are those of the last values set, whichever thread recomputed them.
TEST(BiquadSectionConcurrency, SettersOnTwoThreadsLeaveTheLastValuesComputed)
{
  // Fifty rounds vary how the three threads interleave.
  for (int round = 0; round < 50; ++round)
  {
    BiquadSection section;
    section.setEnabled(true);
    std::atomic<bool> stop{false};
    // Filters continuously so that process overlaps every setter call from the other two threads.
    std::thread filtering(
        [&]
        {
          auto left = noise(64), right = noise(64, 3);
          while (!stop)
            run(section, left, right);
        });
    std::thread gains(
        [&]
        {
          for (int i = 0; i < 50; ++i)
            section.setGain(i % 2 == 0 ? 6.0 : -6.0);
          section.setGain(3.0);
        });
    for (int i = 0; i < 50; ++i)
      section.setQ(i % 2 == 0 ? 2.0 : 0.5);
    // The main thread's last Q is 1.0 and the gains thread's last gain is 3.0. A fresh section
    // given the same two values gives the expected coefficients.
    section.setQ(1.0);
    gains.join();
    stop = true;
    filtering.join();

    BiquadSection expected;
    expected.setGain(3.0);
    expected.setQ(1.0);
    const RBJ::BiquadFilter& a = *section.stage(4, 0);
    const RBJ::BiquadFilter& b = *expected.stage(4, 0);
    // An exact comparison, so any stale recomputation that lands late would fail the round.
    ASSERT_TRUE(a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2) << "round " << round;
  }
}

// Every type at a frequency the rate cannot hold passes the signal unchanged instead of going unstable.
TEST(BiquadSection, FrequenciesAtOrAboveHalfTheRateAreNotDesigned)
{
  struct Case
  {
    int32_t rate, frequency;
    bool designed;
  };
  // 6400 Hz at a rate of 12800 is exactly half the rate and is not designed, while at 12802 it is.
  // Zero and negative frequencies are not designed either.
  const Case cases[] = {{8000, 6400, false},   {12000, 6400, false}, {12800, 6400, false}, {12802, 6400, true},
                        {44100, 22050, false}, {44100, 22049, true}, {44100, 0, false},    {44100, -5, false}};
  for (const auto& c : cases)
    for (int32_t type : {0, 2, 4, 6, 8, 10})
    {
      BiquadSection section;
      section.setEnabled(true);
      section.setSampleRate(c.rate);
      section.setType(type);
      section.setGain(12.0);
      section.setFrequency(c.frequency);
      auto left = noise(4096), right = noise(4096, 8);
      const auto input = left;
      run(section, left, right);
      // A designed stage must change the signal and an undesigned one must leave it identical.
      // Every output sample must also be finite.
      EXPECT_EQ(left == input, !c.designed) << c.rate << " Hz, " << c.frequency << " Hz, type " << type;
      for (const double sample : left)
        ASSERT_TRUE(std::isfinite(sample)) << c.rate << " Hz, " << c.frequency << " Hz, type " << type;
    }
}

// A NaN, an infinity or an overflow leaves its block but not the history: the next block is filtered as
// from silence. clearHistory does the same on request.
TEST(BiquadSection, NonFiniteHistoryStartsAgainFromSilence)
{
  struct Case
  {
    const char* name;
    double bad;
  };
  for (const auto& c : {Case{"NaN", std::nan("")}, Case{"infinity", std::numeric_limits<double>::infinity()},
                        Case{"overflow", 1e308}, Case{"cleared", 0.0}})
  {
    BiquadSection section, reference;
    for (auto* s : {&section, &reference})
    {
      s->setEnabled(true);
      s->setGain(12.0);
    }
    // The whole block holds the bad value. With 1e308 and 12 dB of gain, the result goes beyond
    // the largest double.
    std::vector<double> left(64, c.bad), right(64, c.bad);
    run(section, left, right);
    // In the cleared case, a silent block is followed by a noise block that fills the history, and
    // then clearHistory empties it.
    if (c.bad == 0.0)
    {
      auto loud = noise(64);
      auto loudRight = loud;
      run(section, loud, loudRight);
      section.clearHistory();
    }
    auto a = noise(1024), b = a, ref = a, refRight = a;
    run(section, a, b);
    run(reference, ref, refRight);
    // Exact equality with a fresh section shows the history restarted from silence.
    EXPECT_EQ(a, ref) << c.name;
  }
}
