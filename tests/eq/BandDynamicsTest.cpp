/*
 * Tests the dynamics processor from outside, through its setters, computeGain, holdPeak,
 * processBlock and its state getters, against values worked out by hand. The checks cover the
 * static curve (threshold, ratio, knee, make-up), the attack, release and second-release
 * followers, the RMS and peak-hold detectors, and the programme trackers behind automatic times,
 * threshold and make-up. They also cover setter ranges, splitting of long blocks, reset, bad input
 * and allocation-free processing. Most tests copy pluginDynamics, whose ratio of 10 removes 0.9 of
 * the level over the threshold. A detector of 2.0 against the 0 dB threshold then gives 2^-0.9 ≈
 * 0.536.
 */
#include "eq/BandDynamics.h"

#include "tests/support/AllocationCounter.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace
{
// Non-finite inputs, used to check that detectors and the gain computer read them as silence and
// do not pass them on to later samples.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// For example 6 dB gives about 2.0, -31 dB about 0.028, and -0.9 × 60 dB gives 10^-2.7.
double dbToLinear(double dB) { return std::pow(10.0, dB / 20.0); }

// The dynamics processor as the plug-in sets up each band's.
BandDynamics pluginDynamics()
{
  BandDynamics d(10, 100, 100, 5000);
  // One channel; tests that need two call setNumChannels(2) on the returned copy.
  d.setNumChannels(1);
  // Automatic knee off and knee 0 give a hard knee, so the cases below can use the plain 0.9 × (dB
  // over) reduction.
  d.setAutoKnee(false);
  d.setKnee(0);
  d.setRatio(10);
  return d;
}

// The time in ms that a one-pole coefficient stands for at `rate`.
double coefficientMs(double coefficient, double rate) { return -1000.0 / (rate * std::log(coefficient)); }

// Channel buffers with the pointer array processBlock takes.
struct Buffers
{
  // Every sample starts at value, so Buffers(1, 10, 2.0) is a constant step of 2.0 lasting 10
  // frames.
  Buffers(int channels, int frames, double value = 0.0) : data(channels, std::vector<double>(frames, value))
  {
    // The pointers are taken only after every channel vector exists, so none is invalidated by a
    // later growth of data.
    for (auto& channel : data)
      pointers.push_back(channel.data());
  }
  double* const* get() { return pointers.data(); }
  int frames() const { return static_cast<int>(data[0].size()); }

  std::vector<std::vector<double>> data;
  // Addresses into data's channel buffers. Moving a Buffers, as programme's return does, keeps
  // those heap buffers, but resizing a channel would leave its pointer stale.
  std::vector<double*> pointers;
};

// A deterministic programme with loud and quiet passages.
Buffers programme(int channels, int frames)
{
  Buffers b(channels, frames);
  // Amplitude switches every 300 frames between 0.2 and 1.6 times a sine, plus a small cosine;
  // channel ch is phase-shifted by ch radians, so the two channels differ.
  for (int ch = 0; ch < channels; ++ch)
    for (int i = 0; i < frames; ++i)
      b.data[ch][i] = (i / 300 % 2 ? 1.6 : 0.2) * std::sin(0.05 * i + ch) + 0.05 * std::cos(0.7 * i);
  return b;
}
} // namespace

// Before setSampleRate both follower coefficients are 0, so computeGain shows
// the static curve of the gain computer.
TEST(BandDynamics, StaticGainCurve)
{
  struct Case
  {
    const char* name;
    std::function<void(BandDynamics&)> setUp;
    // Value handed straight to computeGain; its magnitude is what counts, as the negative case
    // shows.
    double detector;
    double expected;
  };
  const auto none = [](BandDynamics&) {};
  // -0.9 × 1.5 = -1.35 dB, about 0.856 linear.
  const double kneeAtThreshold = dbToLinear(-0.9 * 12.0 / 8.0); // 12 dB knee: 1.5 dB over, ratio 10
  // Each expectation traces the curve. For 2.0 at ratio 10, ln 2 over the threshold loses 0.9 of
  // itself, giving 0.536. An infinite ratio pins the output at the 1.0 threshold, so the gain is
  // 0.5. At the 12 dB knee's upper edge the full 0.9 × 12 dB applies. With the automatic knee, a
  // detector of 2.0 comes back as a gain of 2.0.
  const Case cases[] = {
      {"2.0 over 0 dB at ratio 10", none, 2.0, 0.536},
      {"exactly the threshold", none, 1.0, 1.0},
      {"below the threshold", none, 0.5, 1.0},
      {"silence", none, 0.0, 1.0},
      {"negative value by its magnitude", none, -2.0, 0.536},
      {"NaN reads as silence", none, kNaN, 1.0},
      {"infinity reads as silence", none, kInf, 1.0},
      {"ratio 4 at -6.02 dB",
       [](BandDynamics& d)
       {
         // -6.02 dB puts the threshold at 0.5, so 1.0 is a factor 2 over it; ratio 4 keeps a
         // quarter, a gain of 2^-0.75 ≈ 0.595.
         d.setThreshold(20 * std::log10(0.5));
         d.setRatio(4);
       },
       1.0, std::pow(2.0, -0.75)},
      {"infinite ratio holds the threshold", [](BandDynamics& d) { d.setRatio(kInf); }, 2.0, 0.5},
      {"12 dB knee at the threshold", [](BandDynamics& d) { d.setKnee(12); }, 1.0, kneeAtThreshold},
      // The knee works on the amount over the threshold, which is never below 0,
      // so everything below the threshold sits at the knee's midpoint.
      {"12 dB knee far below", [](BandDynamics& d) { d.setKnee(12); }, 0.01, kneeAtThreshold},
      {"12 dB knee above its upper edge", [](BandDynamics& d) { d.setKnee(12); }, dbToLinear(12),
       dbToLinear(-0.9 * 12)},
      {"negative knee acts as none", [](BandDynamics& d) { d.setKnee(-6); }, 2.0, 0.536},
      {"make-up +6 dB below threshold", [](BandDynamics& d) { d.setMakeup(6); }, 0.5, dbToLinear(6)},
      {"make-up added to the reduction", [](BandDynamics& d) { d.setMakeup(6); }, 2.0,
       std::pow(2.0, -0.9) * dbToLinear(6)},
      {"ratio never set counts as 1", [](BandDynamics& d) { d = BandDynamics(10, 100, 100, 5000); }, 2.0, 1.0},
      {"ratio below 1 counts as 1", [](BandDynamics& d) { d.setRatio(0.5); }, 2.0, 1.0},
      {"automatic knee turns the reduction round", [](BandDynamics& d) { d.setAutoKnee(true); }, 2.0, 2.0},
  };
  for (const auto& c : cases)
  {
    // Each case starts from a fresh copy, so a setUp never leaks into the next case.
    BandDynamics d = pluginDynamics();
    c.setUp(d);
    // The 5e-4 tolerance covers constants rounded in the table, such as 0.536 for 0.53589.
    EXPECT_NEAR(d.computeGain(c.detector), c.expected, 5e-4) << c.name;
  }
  // Tighter than the table: within four ulps of exp(-0.9 ln 2).
  EXPECT_DOUBLE_EQ(pluginDynamics().computeGain(2.0), std::exp(-0.9 * std::log(2.0)));
}

TEST(BandDynamics, AttackAndReleaseFollowTheirTimes)
{
  BandDynamics d = pluginDynamics();
  d.setSampleRate(1000.9); // the followers take the integer rate
  d.setAttack(10);
  d.setRelease(100);
  // Truncation, not rounding: 1000.9 would round to 1001.
  ASSERT_EQ(d.getFollower().sampleRate, 1000);

  // A step to 2.0 (ln 2 over the threshold) for one attack time, then 1.0 (at
  // the threshold) for one release time: each covers 1 - 1/e of its way.
  Buffers loud(1, 10, 2.0);
  // Ten frames at 1000 Hz are one 10 ms attack time. The follower tracks ln(detector) above the
  // threshold, so it reaches ln 2 × (1 - 1/e) ≈ 0.438.
  d.processBlock(loud.get(), loud.frames());
  const double afterAttack = std::log(2.0) * (1.0 - std::exp(-1.0));
  EXPECT_NEAR(d.getFollower().value, afterAttack, 1e-12);
  // Each output sample is its input times exp(-0.9 × follower).
  EXPECT_NEAR(loud.data[0][9], 2.0 * std::exp(-0.9 * afterAttack), 1e-12);
  // A coefficient c stands for -1000 / (rate ln c) ms, so 10 ms at 1000 Hz means c = e^-0.1 per
  // sample.
  EXPECT_NEAR(coefficientMs(d.getFollower().attack, 1000), 10, 1e-9);

  Buffers atThreshold(1, 100, 1.0);
  // At exactly the threshold the target is 0 over, so the follower only decays, by 1/e over the
  // 100 frames.
  d.processBlock(atThreshold.get(), atThreshold.frames());
  const double afterRelease = afterAttack * std::exp(-1.0);
  EXPECT_NEAR(d.getFollower().value, afterRelease, 1e-12);
  EXPECT_NEAR(atThreshold.data[0][99], std::exp(-0.9 * afterRelease), 1e-12);
  // With input 1.0 each output is its gain. The follower decays during this block, so the first
  // sample has the lowest gain, and that is what getBlockGain reports.
  EXPECT_NEAR(d.getBlockGain(), atThreshold.data[0][0], 1e-15);
}

TEST(BandDynamics, DualReleaseAveragesASecondFollower)
{
  BandDynamics d = pluginDynamics();
  d.setSampleRate(1000);
  d.setAttack(10);
  d.setRelease(100);
  d.setDualRelease(true);
  d.setSecondRelease(200);
  // 200 ms over a 100 ms release.
  EXPECT_DOUBLE_EQ(d.getReleaseMultiplier(), 2.0);

  // Within the attack time the second follower settles to 0.1 %, the first
  // covers 1 - 1/e.
  const double over = std::log(2.0);
  Buffers attack(1, 10, 2.0);
  d.processBlock(attack.get(), attack.frames());
  EXPECT_NEAR(d.getFollower().value, over * (1.0 - std::exp(-1.0)), 1e-12);
  // Reaching 0.999 of ln 2 in 10 frames means the second follower's attack coefficient c satisfies
  // c^10 = 0.001.
  EXPECT_NEAR(d.getSecondFollower().value, over * (1.0 - 0.001), 1e-12);
  Buffers loud(1, 3000, 2.0);
  // 3000 frames settle both followers at ln 2 before the release starts, so the release figures
  // below start from a known value.
  d.processBlock(loud.get(), loud.frames());
  ASSERT_NEAR(d.getSecondFollower().value, over, 1e-12);

  // Released for the second release time: the second follower settles to
  // 0.1 %, the first (100 ms) covers 1 - 1/e^2.
  Buffers atThreshold(1, 200, 1.0);
  d.processBlock(atThreshold.get(), atThreshold.frames());
  const double first = over * std::exp(-2.0);
  const double second = over * 0.001;
  EXPECT_NEAR(d.getFollower().value, first, 1e-12);
  EXPECT_NEAR(d.getSecondFollower().value, second, 1e-12);
  // The applied gain uses the mean of the two followers: exp(-0.9 × (first + second) / 2).
  EXPECT_NEAR(atThreshold.data[0][199], std::exp(-0.9 * 0.5 * (first + second)), 1e-12);
}

TEST(BandDynamics, SettersRefuseValuesOutsideTheirRange)
{
  struct Case
  {
    const char* name;
    std::function<void(BandDynamics&)> set;
    std::function<double(const BandDynamics&)> get;
    double expected;
  };
  const auto window = [](const BandDynamics& d) { return double(d.getRmsWindowSamples()); };
  const auto hold = [](const BandDynamics& d) { return double(d.getHoldSamples()); };
  const auto second = [](const BandDynamics& d) { return d.getSecondRelease(); };
  const auto multiplier = [](const BandDynamics& d) { return d.getReleaseMultiplier(); };
  // Refused values keep what the constructor set: a window of 1024, a hold of 441 and a second
  // release of 300. The multiplier takes 0.11 and 20 but refuses 0.1 and 20.5. A window in ms
  // truncates at the rate, so 185.7 ms gives 8189, while 185.8 ms gives 8193.8, which is past 8192
  // and refused. Setting release 0 keeps the multiplier of 3, and later releases scale by it while
  // dual release is on: 50 gives 150 and 40 gives 120.
  const Case cases[] = {
      {"RMS window of 0 samples", [](BandDynamics& d) { d.setRmsWindowSamples(0); }, window, 1024},
      {"RMS window of 9000 samples", [](BandDynamics& d) { d.setRmsWindowSamples(9000); }, window, 1024},
      {"RMS window of 1 sample", [](BandDynamics& d) { d.setRmsWindowSamples(1); }, window, 1},
      {"RMS window of 8192 samples", [](BandDynamics& d) { d.setRmsWindowSamples(8192); }, window, 8192},
      {"RMS window of 0 ms", [](BandDynamics& d) { d.setRmsWindowMs(0); }, window, 1024},
      {"RMS window of NaN ms", [](BandDynamics& d) { d.setRmsWindowMs(kNaN); }, window, 1024},
      {"RMS window under one sample", [](BandDynamics& d) { d.setRmsWindowMs(0.02); }, window, 1024},
      {"RMS window of 10 ms at 44100", [](BandDynamics& d) { d.setRmsWindowMs(10); }, window, 441},
      {"RMS window of 185.7 ms at 44100", [](BandDynamics& d) { d.setRmsWindowMs(185.7); }, window, 8189},
      {"RMS window of 185.8 ms at 44100", [](BandDynamics& d) { d.setRmsWindowMs(185.8); }, window, 1024},
      {"RMS window of 1e300 ms", [](BandDynamics& d) { d.setRmsWindowMs(1e300); }, window, 1024},
      {"hold of -1 ms", [](BandDynamics& d) { d.setHoldMs(-1); }, hold, 441},
      {"hold of 20 ms", [](BandDynamics& d) { d.setHoldMs(20); }, hold, 882},
      {"hold at a rate beyond int32", [](BandDynamics& d) { d.setSampleRate(1e15); }, hold, 2147483647},
      {"hold at a NaN rate", [](BandDynamics& d) { d.setSampleRate(kNaN); }, hold, 0},
      {"release multiplier 0.1", [](BandDynamics& d) { d.setReleaseMultiplier(0.1); }, second, 300},
      {"release multiplier 0.11", [](BandDynamics& d) { d.setReleaseMultiplier(0.11); }, second, 11},
      {"release multiplier 20", [](BandDynamics& d) { d.setReleaseMultiplier(20); }, second, 2000},
      {"release multiplier 20.5", [](BandDynamics& d) { d.setReleaseMultiplier(20.5); }, second, 300},
      {"second release 0 ms", [](BandDynamics& d) { d.setSecondRelease(0); }, second, 300},
      {"second release 10000 ms", [](BandDynamics& d) { d.setSecondRelease(10000); }, multiplier, 100},
      {"second release 10001 ms", [](BandDynamics& d) { d.setSecondRelease(10001); }, second, 300},
      {"second release with no release",
       [](BandDynamics& d)
       {
         d.setRelease(0);
         d.setSecondRelease(50);
       },
       multiplier, 3},
      {"release with dual release on",
       [](BandDynamics& d)
       {
         d.setDualRelease(true);
         d.setRelease(50);
       },
       second, 150},
      {"release with dual release off", [](BandDynamics& d) { d.setRelease(50); }, second, 300},
      {"dual release on after a second release of 0",
       [](BandDynamics& d)
       {
         d.setDualRelease(true);
         d.setRelease(0);
         d.setDualRelease(false);
         d.setRelease(40);
         d.setDualRelease(true);
       },
       second, 120},
      {"block size 64", [](BandDynamics& d) { d.setBlockSize(64); },
       [](const BandDynamics& d) { return double(d.getBlockSize()); }, 64},
      {"block size 0 keeps one position", [](BandDynamics& d) { d.setBlockSize(0); },
       [](const BandDynamics& d) { return double(d.getBlockSize()); }, 1},
      {"ratio factor", [](BandDynamics& d) { d.setRatio(4); }, [](const BandDynamics& d) { return d.getRatioFactor(); },
       0.75},
      {"make-up in dB", [](BandDynamics& d) { d.setMakeup(-4.5); }, [](const BandDynamics& d) { return d.getMakeup(); },
       -4.5},
  };
  for (const auto& c : cases)
  {
    // A bare constructed object, not pluginDynamics, so the defaults tested are the constructor's
    // own. Its rate makes 10 ms equal 441 samples and 20 ms equal 882.
    BandDynamics d(10, 100, 100, 5000);
    c.set(d);
    EXPECT_NEAR(c.get(d), c.expected, 1e-9) << c.name;
  }
}

TEST(BandDynamics, RmsDetectorKeepsItsWindow)
{
  BandDynamics d = pluginDynamics();
  // Mode 2 is the RMS detector the messages below refer to.
  d.setDetectorMode(2);
  d.setRmsWindowSamples(4);
  struct Step
  {
    double detector;
    double rms;
  };
  // Squares 1, 1, 1, 1 then 0, 0, 0, 0 leave the window one by one; a NaN
  // counts as 0 and leaves no trace once it has passed.
  const Step steps[] = {{1, 1},
                        {1, 1},
                        {1, 1},
                        {-1, 1},
                        {0, std::sqrt(0.75)},
                        {0, std::sqrt(0.5)},
                        {kNaN, 0.5},
                        {0, 0},
                        {3, 1.5},
                        {kInf, 1.5},
                        {0, 1.5},
                        {0, 1.5},
                        {0, 0},
                        {2, 1},
                        {2, std::sqrt(2.0)}};
  int index = 0;
  for (const auto& s : steps)
  {
    d.computeGain(s.detector);
    // Step numbers are printed, since several steps expect the same RMS.
    EXPECT_NEAR(d.getRms(), s.rms, 1e-12) << "step " << index++;
  }

  // The longest window forgets exactly what it has seen.
  d.setRmsWindowSamples(8192);
  for (int i = 0; i < 8192; ++i)
    d.computeGain(0.5);
  EXPECT_DOUBLE_EQ(d.getRms(), 0.5);
  for (int i = 0; i < 8191; ++i)
    d.computeGain(0.0);
  EXPECT_NEAR(d.getRms(), std::sqrt(0.25 / 8192), 1e-15);
  d.computeGain(0.0);
  // An exact 0 after the last 0.25 leaves shows the running sum carries no rounding residue.
  EXPECT_EQ(d.getRms(), 0.0);

  // The gain follows the RMS, not the instantaneous value.
  d.setRmsWindowSamples(2);
  EXPECT_DOUBLE_EQ(d.computeGain(2.0), std::pow(2.0, -0.9));
  EXPECT_DOUBLE_EQ(d.computeGain(0.0), std::pow(std::sqrt(2.0), -0.9));

  d.computeGain(1.0);
  d.setSampleRate(48000);
  EXPECT_EQ(d.getRms(), 0.0) << "a new rate clears the window in RMS mode";
  d.setDetectorMode(0);
  d.computeGain(1.0);
  EXPECT_EQ(d.getRms(), 0.0) << "reads 0 outside RMS mode";
}

TEST(BandDynamics, PeakHoldHoldsThenDecays)
{
  BandDynamics d = pluginDynamics();
  d.setSampleRate(1000);
  // At 1000 Hz, 3 ms is 3 samples of hold.
  d.setHoldMs(3);
  d.setDetectorMode(1);
  // Pairs of input and held value. The -1.0 peak holds through the next three inputs, then decays
  // by 0.9999 per sample. 0.99985 lies below the held 0.9999 but above its decayed 0.99980001, so
  // it is taken, with no new hold: the next step decays at once.
  const double steps[][2] = {{0.5, 0.5}, {-1.0, 1.0},   {0.2, 1.0},         {0.0, 1.0},
                             {0.9, 1.0}, {0.0, 0.9999}, {0.99985, 0.99985}, {0.0, 0.99985 * 0.9999},
                             {2.0, 2.0}};
  for (const auto& s : steps)
    EXPECT_DOUBLE_EQ(d.holdPeak(s[0]), s[1]) << "input " << s[0];
  EXPECT_EQ(d.getHoldValue(), 2.0);
  d.setDetectorMode(0);
  EXPECT_EQ(d.getHoldValue(), 0.0) << "reads 0 outside mode 1";
  // Leaving mode 1 cleared the hold, so it stays 0 on return.
  d.setDetectorMode(1);
  EXPECT_EQ(d.getHoldValue(), 0.0) << "mode 1 starts from a cleared hold";
}

// The trackers measure the crest factor of the programme and stop at the first
// sample of a block below about -30 dBFS.
TEST(BandDynamics, TrackersStopAtTheFirstQuietSample)
{
  struct Case
  {
    const char* name;
    std::vector<std::vector<double>> block;
    int trackedSamples; // of the two-channel block, channel 0 first
  };
  // The -31 and -29 dB levels sit either side of the tracking cut-off.
  const double quiet = dbToLinear(-31);
  const double audible = dbToLinear(-29);
  // In the second-channel case, all four channel-0 samples and then -0.5 are tracked before 0.0
  // stops the pass, giving 5. The NaN case stops after its first 0.5, giving 1.
  const Case cases[] = {
      {"all loud", {{0.5, 0.5, 0.5, 0.5}, {0.5, 0.5, 0.5, 0.5}}, 8},
      {"-29 dBFS keeps tracking", {{0.5, 0.5, audible, 0.5}, {0.5, 0.5, 0.5, 0.5}}, 8},
      {"-31 dBFS stops the block", {{0.5, 0.5, quiet, 0.5}, {0.5, 0.5, 0.5, 0.5}}, 2},
      {"a quiet first sample stops at once", {{quiet, 0.5, 0.5, 0.5}, {0.5, 0.5, 0.5, 0.5}}, 0},
      {"in the second channel", {{0.5, 0.5, 0.5, 0.5}, {-0.5, 0.0, 0.5, 0.5}}, 5},
      {"NaN counts as silence", {{0.5, kNaN, 0.5, 0.5}, {0.5, 0.5, 0.5, 0.5}}, 1},
  };
  for (const auto& c : cases)
  {
    BandDynamics d = pluginDynamics();
    d.setNumChannels(2);
    // Reset clears the trackers and the signal-seen flag, so both reflect this block alone.
    d.reset();
    // A copy, because processBlock changes the samples while the reference loop below reads
    // c.block.
    std::vector<std::vector<double>> block = c.block;
    double* channels[] = {block[0].data(), block[1].data()};
    d.processBlock(channels, 4);

    // The same samples fed one by one, channel by channel.
    double mean = 0, peak = 0;
    int fed = 0;
    for (int ch = 0; ch < 2; ++ch)
      for (int i = 0; i < 4 && fed < c.trackedSamples; ++i, ++fed)
      {
        const double v = c.block[ch][i] * c.block[ch][i];
        // Mean square moves 1 % of the way toward each new square.
        mean += (v - mean) * 0.01;
        // Peak square jumps to a larger square and otherwise slides 1 % toward it.
        peak = std::max(peak + (v - peak) * 0.01, v);
      }
    EXPECT_DOUBLE_EQ(d.getMeanSquare(), mean) << c.name;
    EXPECT_DOUBLE_EQ(d.getPeakSquare(), peak) << c.name;
    EXPECT_EQ(d.getSignalSeen(), c.trackedSamples == 8) << "a pass cut short sees no signal: " << c.name;
  }
}

TEST(BandDynamics, GainReductionOfTheLastBlock)
{
  struct Case
  {
    double makeupDb;
    double reductionDb;
  };
  // Below the threshold the gain is the make-up alone.
  const Case cases[] = {{20 * std::log10(0.5), 6.02}, {-1, 1}, {0, 0}, {3, 0}, {-200, 120}};
  for (const auto& c : cases)
  {
    BandDynamics d = pluginDynamics();
    d.setMakeup(c.makeupDb);
    Buffers block(1, 16, 0.25);
    d.processBlock(block.get(), block.frames());
    EXPECT_NEAR(d.getGainReductionDb(), c.reductionDb, 5e-3) << "make-up " << c.makeupDb;
  }
  BandDynamics d = pluginDynamics();
  EXPECT_EQ(d.getGainReductionDb(), 0.0) << "nothing processed yet";
}

TEST(BandDynamics, DetectsTheChannelAverage)
{
  struct Case
  {
    const char* name;
    double left, right;
    double gain;
  };
  // The detector reads the channel mean of signed samples, and one gain is applied to both. (2 +
  // 2) / 2 and (4 + 0) / 2 both give 2.0 and 0.536, while (2 - 2) / 2 gives 0 and no reduction.
  const Case cases[] = {
      {"both over", 2.0, 2.0, 0.536},
      {"opposite phases cancel", 2.0, -2.0, 1.0},
      {"one channel carries the level", 4.0, 0.0, 0.536},
  };
  for (const auto& c : cases)
  {
    BandDynamics d = pluginDynamics();
    d.setNumChannels(2);
    std::vector<double> left{c.left}, right{c.right};
    double* channels[] = {left.data(), right.data()};
    d.processBlock(channels, 1);
    EXPECT_NEAR(left[0], c.left * c.gain, 5e-4) << c.name;
    EXPECT_NEAR(right[0], c.right * c.gain, 5e-4) << c.name;
  }
}

TEST(BandDynamics, FeedbackAndSidechainDetection)
{
  // Gain for a detector of 2.0 against the 1.0 threshold.
  const double g = std::pow(2.0, -0.9);

  // Feedback without a sidechain: each position hears the output of the
  // previous block at that position.
  BandDynamics feedback = pluginDynamics();
  feedback.setFeedbackDetection(true);
  Buffers first(1, 4, 2.0);
  feedback.processBlock(first.get(), 4);
  EXPECT_EQ(first.data[0], std::vector<double>(4, 2.0)) << "the first block hears silence";
  Buffers second(1, 4, 2.0);
  feedback.processBlock(second.get(), 4);
  EXPECT_NEAR(second.data[0][3], 2.0 * g, 1e-12);
  Buffers third(1, 4, 2.0);
  feedback.processBlock(third.get(), 4);
  // 2g ≈ 1.07 is still over the threshold, so it is reduced again.
  EXPECT_NEAR(third.data[0][3], 2.0 * std::pow(2.0 * g, -0.9), 1e-12) << "hears the reduced output";

  // Feedback with a sidechain: the sidechain drives the gain.
  Buffers key(1, 4, 2.0);
  const double* const* keyChannels = key.get();
  BandDynamics keyed = pluginDynamics();
  keyed.setFeedbackDetection(true);
  keyed.setSidechainEnabled(true);
  // key outlives every processBlock of keyed, since the processor keeps only the pointer array.
  keyed.setSidechain(keyChannels);
  Buffers quiet(1, 4, 0.25);
  keyed.processBlock(quiet.get(), 4);
  // The 0.25 input alone would not be reduced; the 2.0 sidechain sets the gain.
  EXPECT_NEAR(quiet.data[0][0], 0.25 * g, 1e-12);

  // Without feedback the input drives the gain; the sidechain feeds only the
  // programme trackers.
  keyed.setFeedbackDetection(false);
  keyed.reset();
  Buffers input(1, 4, 0.25);
  keyed.processBlock(input.get(), 4);
  EXPECT_EQ(input.data[0], std::vector<double>(4, 0.25));
  // The first sidechain square, 4.0, sets the peak tracker at once.
  EXPECT_NEAR(keyed.getPeakSquare(), 4.0, 1e-12);

  // Enabled without arrays it falls back to the channels.
  BandDynamics unkeyed = pluginDynamics();
  unkeyed.setFeedbackDetection(true);
  unkeyed.setSidechainEnabled(true);
  Buffers a(1, 4, 2.0), b(1, 4, 2.0);
  unkeyed.processBlock(a.get(), 4);
  unkeyed.processBlock(b.get(), 4);
  // The second block's detector hears the first block's unreduced 2.0 outputs.
  EXPECT_NEAR(b.data[0][0], 2.0 * g, 1e-12);
}

// A block longer than the detector buffer runs as consecutive blocks of the
// buffer's length: the same samples as if the host had split it, and the
// metering of the whole block.
TEST(BandDynamics, LongBlocksRunInPiecesOfTheDetectorBuffer)
{
  struct Case
  {
    const char* name;
    // Used both as setBlockSize and as the size of the pieces fed to split.
    int bufferLength;
    std::function<void(BandDynamics&)> setUp;
  };
  const Case cases[] = {
      {"input detection", 64, [](BandDynamics&) {}},
      {"feedback detection", 64, [](BandDynamics& d) { d.setFeedbackDetection(true); }},
      {"RMS mode", 100,
       [](BandDynamics& d)
       {
         d.setDetectorMode(2);
         d.setRmsWindowMs(5);
       }},
      {"programme-dependent times, automatic threshold and make-up", 512,
       [](BandDynamics& d)
       {
         d.setAutoAttack(true);
         d.setAutoRelease(true);
         d.setAutoThreshold(true);
         d.setAutoMakeup(true);
       }},
      {"dual release, knee, one position", 1,
       [](BandDynamics& d)
       {
         d.setDualRelease(true);
         d.setKnee(6);
         d.setThreshold(-12);
       }},
  };
  const int frames = 2000;
  for (const auto& c : cases)
  {
    // Builds whole and split identically, so any difference comes from how processBlock divides
    // the frames.
    auto make = [&]
    {
      BandDynamics d = pluginDynamics();
      d.setNumChannels(2);
      d.setSampleRate(44100);
      d.setThreshold(-6);
      d.setAttack(1);
      d.setRelease(20);
      c.setUp(d);
      // Set last, after the case's own setup.
      d.setBlockSize(c.bufferLength);
      return d;
    };
    BandDynamics whole = make(), split = make();
    Buffers once = programme(2, frames), pieces = programme(2, frames);
    whole.processBlock(once.get(), frames);

    double smallestGain = 1.0, highestDetector = 0.0;
    for (int start = 0; start < frames; start += c.bufferLength)
    {
      double* channels[] = {pieces.data[0].data() + start, pieces.data[1].data() + start};
      split.processBlock(channels, std::min(c.bufferLength, frames - start));
      smallestGain = std::min(smallestGain, split.getBlockGain());
      highestDetector = std::max(highestDetector, split.getDetectorPeak());
    }
    // Exact equality of every sample in both channels.
    EXPECT_EQ(once.data, pieces.data) << c.name;
    // Proves the programme did cause reduction, so the comparisons are not between unreduced
    // blocks.
    EXPECT_LT(whole.getBlockGain(), 1.0) << c.name;
    // The block gain of a long block is the smallest of its pieces' gains, and the detector peak
    // is the highest.
    EXPECT_EQ(whole.getBlockGain(), smallestGain) << c.name;
    EXPECT_EQ(whole.getDetectorPeak(), highestDetector) << c.name;
  }
}

TEST(BandDynamics, ProgrammeDependentTimes)
{
  const double rate = 1000;
  struct Case
  {
    const char* name;
    bool autoAttack, autoRelease;
    bool fresh; // no reset: signal counts as seen before any tracking
    std::vector<double> block;
    double attackMs, releaseMs;
  };
  // Constructed with 10, 100, 40: attack 10 to 100 ms, release 40 to 100 ms.
  // One sample of 1.0 from cleared trackers: mean square 0.01, peak square 1,
  // crest 100; attack 90 / 100 + 10, release 60 / 100 + 40.
  const std::vector<double> impulse{1.0};
  const std::vector<double> steady(5000, 0.5); // crest close to 1
  const Case cases[] = {
      {"fixed times", false, false, false, impulse, 25, 250},
      {"impulse: fast attack", true, false, false, impulse, 10.9, 250},
      {"impulse: release from the end of the attack", true, true, false, impulse, 10.9, 40},
      {"release alone: never below its fast end", false, true, false, impulse, 25, 40},
      {"no signal since reset", true, true, false, {0.0}, 40, 40},
      {"fresh object, silent first block", true, true, true, {0.0}, 40, 40},
  };
  for (const auto& c : cases)
  {
    // Same first three arguments as the worked figures above; the fourth is 0 here instead of the
    // 5000 used elsewhere.
    BandDynamics d(10, 100, 40, 0);
    d.setNumChannels(1);
    d.setRatio(10);
    d.setSampleRate(rate);
    d.setAttack(25);
    d.setRelease(250);
    d.setAutoAttack(c.autoAttack);
    d.setAutoRelease(c.autoRelease);
    // Fresh cases skip reset, which the Case field describes.
    if (!c.fresh)
      d.reset();
    std::vector<double> block = c.block;
    double* channels[] = {block.data()};
    d.processBlock(channels, static_cast<int>(block.size()));
    EXPECT_NEAR(coefficientMs(d.getFollower().attack, rate), c.attackMs, 1e-9) << c.name;
    EXPECT_NEAR(coefficientMs(d.getFollower().release, rate), c.releaseMs, 1e-9) << c.name;
  }

  // A steady programme moves the attack to its slow end; the attack is the
  // midpoint of the extremes reached.
  BandDynamics d(10, 100, 40, 0);
  d.setSampleRate(rate);
  d.setRatio(10);
  d.setAutoAttack(true);
  std::vector<double> impulseBlock = impulse;
  double* impulseChannels[] = {impulseBlock.data()};
  d.processBlock(impulseChannels, 1);
  std::vector<double> steadyBlock = steady;
  double* steadyChannels[] = {steadyBlock.data()};
  d.processBlock(steadyChannels, 5000);
  EXPECT_NEAR(d.getLastAttackMs(), 100, 0.5);
  // About 0.5 × (10.9 + 100) ≈ 55.5 ms.
  EXPECT_NEAR(coefficientMs(d.getFollower().attack, rate), 0.5 * (10.9 + d.getLastAttackMs()), 1e-9);
}

TEST(BandDynamics, AutomaticThresholdAndMakeup)
{
  // Without tracker history there is no crest factor: no reduction.
  BandDynamics fresh = pluginDynamics();
  fresh.setAutoThreshold(true);
  // Without tracker history even 2.0 gives gain 1.
  EXPECT_EQ(fresh.computeGain(2.0), 1.0);

  // One sample of 1.0 gives crest 100, so the threshold becomes 0.1 / 100
  // (-60 dB) and 1.0 lies 60 dB over it.
  BandDynamics d = pluginDynamics();
  d.setAutoThreshold(true);
  std::vector<double> block{1.0};
  double* channels[] = {block.data()};
  d.processBlock(channels, 1);
  // After one sample the threshold's running minimum and maximum are both 0.001.
  EXPECT_NEAR(d.getAutoThresholdMin(), 0.001, 1e-15);
  EXPECT_NEAR(d.getAutoThresholdMax(), 0.001, 1e-15);
  // 60 dB over at ratio 10 removes 54 dB.
  EXPECT_NEAR(block[0], dbToLinear(-0.9 * 60), 1e-9);

  // Automatic make-up follows the reduction until it makes it up in full.
  BandDynamics m = pluginDynamics();
  m.setAutoMakeup(true);
  const double r = 0.9 * std::log(2.0);
  // The make-up state moves 1 % toward the reduction r = 0.9 ln 2 per call: 0.01 r after the
  // first, then 0.01 + 0.99 × 0.01 = 0.0199 r.
  EXPECT_NEAR(m.computeGain(2.0), std::exp(0.01 * r - r), 1e-12);
  EXPECT_NEAR(m.computeGain(2.0), std::exp(0.0199 * r - r), 1e-12);
  for (int i = 0; i < 3000; ++i)
    m.computeGain(2.0);
  // After 3000 more calls the state is r, and the make-up cancels the reduction.
  EXPECT_NEAR(m.computeGain(2.0), 1.0, 1e-9);
  EXPECT_NEAR(m.getMakeupState(), r, 1e-9);
}

TEST(BandDynamics, ResetClearsStateAndKeepsSettings)
{
  BandDynamics d = pluginDynamics();
  d.setSampleRate(44100);
  d.setFeedbackDetection(true);
  d.setAutoThreshold(true);
  d.setAutoAttack(true);
  d.setThreshold(-12);
  Buffers loud = programme(1, 512);
  // Two blocks, so the feedback history, the trackers and the automatic threshold all hold values
  // before reset.
  d.processBlock(loud.get(), 512);
  d.processBlock(loud.get(), 512);
  ASSERT_LT(d.getBlockGain(), 1.0);

  d.reset();
  EXPECT_EQ(d.getBlockGain(), 1.0);
  EXPECT_FALSE(d.getSignalSeen());
  EXPECT_EQ(d.getMeanSquare(), 0.0);
  EXPECT_EQ(d.getPeakSquare(), 0.0);
  EXPECT_EQ(d.getFollower().value, 0.0);
  EXPECT_EQ(d.getDetectorPeak(), 0.0);
  // 1000 and 0 put the minimum above and the maximum below any threshold, so the first new value
  // replaces both.
  EXPECT_EQ(d.getAutoThresholdMin(), 1000.0);
  EXPECT_EQ(d.getAutoThresholdMax(), 0.0);
  EXPECT_EQ(d.getMakeupState(), 0.0);
  // Settings such as the threshold and the follower rate survive reset.
  EXPECT_EQ(d.getThreshold(), -12.0);
  EXPECT_EQ(d.getFollower().sampleRate, 44100);

  // The feedback history is gone too: the next block hears silence.
  Buffers again(1, 512, 2.0);
  // With the automatic threshold off, only the cleared feedback history decides the gain here.
  d.setAutoThreshold(false);
  d.processBlock(again.get(), 512);
  EXPECT_EQ(again.data[0], std::vector<double>(512, 2.0));
}

TEST(BandDynamics, BadInputLeavesTheAudioSafe)
{
  BandDynamics d = pluginDynamics();
  d.setNumChannels(2);
  Buffers block(2, 4, 2.0);

  d.processBlock(nullptr, 4);
  // One null channel leaves the whole block untouched, channel 0 included.
  double* oneMissing[] = {block.data[0].data(), nullptr};
  d.processBlock(oneMissing, 4);
  EXPECT_EQ(block.data[0], std::vector<double>(4, 2.0)) << "a missing channel leaves the block untouched";

  // Zero channels also process nothing.
  d.setNumChannels(0);
  d.processBlock(block.get(), 4);
  EXPECT_EQ(block.data[0], std::vector<double>(4, 2.0));

  d.setNumChannels(2);
  d.processBlock(block.get(), 1);
  ASSERT_LT(d.getBlockGain(), 1.0);
  // An empty or negative length meters a block gain of 1.0.
  d.processBlock(block.get(), 0);
  EXPECT_EQ(d.getBlockGain(), 1.0) << "an empty block meters nothing";
  d.processBlock(block.get(), -5);
  EXPECT_EQ(d.getBlockGain(), 1.0);

  // A NaN sample stays where it is; the followers and the next samples do not
  // inherit it.
  d.setSampleRate(44100);
  // RMS mode, where the NaN would otherwise enter the window.
  d.setDetectorMode(2);
  Buffers withNaN(2, 8, 2.0);
  withNaN.data[0][3] = kNaN;
  d.processBlock(withNaN.get(), 8);
  EXPECT_TRUE(std::isnan(withNaN.data[0][3]));
  EXPECT_TRUE(std::isfinite(d.getFollower().value));
  EXPECT_TRUE(std::isfinite(d.getRms()));
  // Channel 1 after the NaN still gets a finite, reduced sample, since the NaN reads as silence in
  // the channel mean.
  for (int i = 4; i < 8; ++i)
    EXPECT_TRUE(std::isfinite(withNaN.data[1][i]) && withNaN.data[1][i] < 2.0);
}

TEST(BandDynamics, ProcessingAllocatesNothing)
{
  BandDynamics d = pluginDynamics();
  d.setNumChannels(2);
  d.setSampleRate(88200);
  d.setDetectorMode(2);
  d.setDualRelease(true);
  d.setAutoAttack(true);
  d.setAutoRelease(true);
  d.setAutoThreshold(true);
  d.setAutoMakeup(true);
  // The largest window is set before counting starts, so its storage exists already.
  d.setRmsWindowSamples(2048);
  Buffers block = programme(2, 4096); // longer than the detector buffer
  Buffers key = programme(2, 4096);
  const double* const* keyChannels = key.get();

  // Counts from here: long blocks, switching feedback and sidechain on, mode changes, holdPeak,
  // computeGain and reset.
  AllocationCounter counter;
  d.processBlock(block.get(), 4096);
  d.setFeedbackDetection(true);
  d.processBlock(block.get(), 4096);
  d.setSidechain(keyChannels);
  d.setSidechainEnabled(true);
  d.processBlock(block.get(), 4096);
  d.setRmsWindowSamples(512); // shorter than before: no new storage
  d.setDetectorMode(1);
  d.holdPeak(0.5);
  d.computeGain(0.5);
  d.reset();
  EXPECT_EQ(counter.allocations(), 0u);
}
