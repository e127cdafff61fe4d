#include "plugin/QuilloTarvel.h"
#include "tests/plugin/QuilloTarvelProbe.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace
{
constexpr double kDbPerNeper = 8.685889638065037;

// A probe at a stream rate with a finder list of the given filters and threshold.
void SetFound(QuilloTarvelProbe& p, const std::vector<FoundFilter>& filters, double threshold)
{
  p.mHarmonicFinder->clearFoundFilters();
  for (const FoundFilter& f : filters)
    p.mHarmonicFinder->appendFoundFilter(f);
  p.mHarmonicFinder->setDynThreshold(threshold);
}

// n filters, strongest first, each above the threshold 0.01.
std::vector<FoundFilter> Filters(int n)
{
  std::vector<FoundFilter> filters;
  for (int i = 0; i < n; ++i)
    filters.push_back({100 + 10 * i, 20, 1.0 - 0.01 * i});
  return filters;
}

// One block of the harmonic phase with n frames of silence (no analysis, the finder's list stays).
void SilentHarmonicBlock(QuilloTarvelProbe& p, int n = 512)
{
  std::vector<double> l(static_cast<std::size_t>(std::max(n, 1))), r(l.size());
  double* in[2] = {l.data(), r.data()};
  p.RunHarmonicPhase(in, n);
}
} // namespace

// The cut stands at centre bin x rate / 8192 and Q is the centre over the width, both in bins.
TEST(LearningPhases, CutFrequencyAndQFromCentreBinAndWidth)
{
  struct Case
  {
    int rate;
    int centerBin;
    int binsBW;
    int frequency;
    double q;
  };
  const Case cases[] = {
      {48000, 100, 20, 585, 5.0},           // 585.9 Hz, not 500 as with a truncated bin width
      {48000, 482, 64, 2824, 482.0 / 64.0}, // the resonance the finder found at 2824 Hz, not at 2410 Hz
      {44100, 100, 20, 538, 5.0},
      {96000, 100, 25, 1171, 4.0},
      {48000, 100, 1, 585, 8.0}, // Q 100 limited to 8
      {48000, 40, 0, 234, 8.0},  // a width below 2 counts as 1
      {8000, 100, 25, 97, 4.0},  // below 8192 Hz the bands no longer all land on 0 Hz
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "bin " << c.centerBin << " width " << c.binsBW << " at " << c.rate);
    QuilloTarvelProbe p;
    p.mStreamSampleRate.store(c.rate);
    const double level = 1.0, threshold = 0.1;
    SetFound(p, {{c.centerBin, c.binsBW, level}}, threshold);
    p.SetUpCutBands();
    const eqBand& band = *p.mBands[0];
    EXPECT_TRUE(band.isEnabled());
    EXPECT_EQ(band.getType(), kRbjBandShelf);
    EXPECT_EQ(band.getFrequency(), c.frequency);
    EXPECT_DOUBLE_EQ(band.getQ(), c.q);
    // x = -20 dB below the threshold's distance, a fifth of it, at the default amount of 100 %.
    EXPECT_NEAR(band.getGain(), kDbPerNeper * std::log(threshold / level) * 0.2, 1e-12);
  }
}

TEST(LearningPhases, AFilterAtOrBelowTheThresholdLeavesItsBandAlone)
{
  QuilloTarvelProbe p;
  SetFound(p, {{100, 20, 0.5}, {200, 20, 0.5}, {300, 20, 2.0}}, 0.5);
  p.mBands[1]->setFrequency(4321);
  p.mBands[1]->setEnabled(true);
  p.SetUpCutBands();
  EXPECT_FALSE(p.mBands[0]->isEnabled()); // level at the threshold: x = 0
  EXPECT_EQ(p.mBands[1]->getFrequency(), 4321);
  EXPECT_TRUE(p.mBands[2]->isEnabled());
}

// 40 found filters: cuts in bands 0 to 26, the balance bands in 27 to 32 and the high-pass in 33.
TEST(LearningPhases, FortyFoundFiltersFillTheLearnedRegion)
{
  QuilloTarvelProbe p;
  p.mStreamSampleRate.store(48000);
  SetFound(p, Filters(40), 0.01);
  p.mFoundFilterCount.store(40);
  const double gains[6] = {3.0, -2.0, 1.5, 0.0, -1.0, 2.5};
  for (int b = 0; b < 6; ++b)
    p.mLearner->setBandGain(b, gains[b]);
  p.mLearner->setHighPassFreq(40.0);
  p.mLearnHarmonics.store(false);
  p.mTonalAmount.store(0.5);

  p.SetUpCutBands();
  std::vector<double> l(64), r(64);
  double* in[2] = {l.data(), r.data()};
  p.RunBalancePhase(in, 64); // the learner reports Finished: its result is placed
  for (int i = 0; i < 27; ++i)
    EXPECT_TRUE(p.mBands[i]->isEnabled()) << i;
  for (int b = 0; b < 6; ++b)
  {
    SCOPED_TRACE(b);
    EXPECT_EQ(p.mBands[27 + b]->isEnabled(), gains[b] != 0.0);
    if (gains[b] != 0.0)
    {
      EXPECT_DOUBLE_EQ(p.mBands[27 + b]->getGain(), gains[b] * 0.5);
      EXPECT_EQ(p.mBands[27 + b]->getFrequency(), static_cast<int>(p.mLearner->getBandFreq(b)));
      EXPECT_EQ(p.mBands[27 + b]->getType(), p.mLearner->getBandType(b));
    }
  }
  EXPECT_TRUE(p.mBands[33]->isEnabled());
  EXPECT_EQ(p.mBands[33]->getType(), kRbjHighPass);
  EXPECT_EQ(p.mBands[33]->getFrequency(), 40);
  EXPECT_FALSE(p.mLearnBalance.load());
  EXPECT_TRUE(p.mLearningDone.load());

  // The refresh rescales bands 0 to 32 from the amounts and leaves the high-pass alone.
  p.mCorrectiveAmount.store(2.0);
  p.mTonalAmount.store(1.0);
  p.RefreshLearnedGains();
  for (int m = 0; m < 27; ++m)
    EXPECT_NEAR(p.mBands[m]->getGain(), 2.0 * 0.2 * kDbPerNeper * std::log(0.01 / (1.0 - 0.01 * m)), 1e-12) << m;
  for (int b = 0; b < 6; ++b)
    EXPECT_DOUBLE_EQ(p.mBands[27 + b]->getGain(), gains[b] * (gains[b] == 0.0 ? 0.0 : 1.0)) << b;
  EXPECT_EQ(p.mBands[33]->getType(), kRbjHighPass);
  EXPECT_EQ(p.mFoundFilterCount.load(), 40);
}

TEST(LearningPhases, BalanceBandsStartAfterTheCutsAndSkipZeroGains)
{
  struct Case
  {
    int found;
    double highPass;
    int first;   // first balance band
    bool placed; // high-pass placed in band first + 6
  };
  for (const Case c : {Case{5, 40.0, 5, true}, Case{-3, 40.0, 0, true}, Case{31, 40.0, 27, true},
                       Case{5, 20.0, 5, false}, Case{5, -1.0, 5, false}})
  {
    SCOPED_TRACE(testing::Message() << "found " << c.found << ", high-pass " << c.highPass);
    QuilloTarvelProbe p;
    p.mFoundFilterCount.store(c.found);
    const double gains[6] = {0.0, 3.5, 0.0, 0.0, -2.0, 0.0};
    for (int b = 0; b < 6; ++b)
      p.mLearner->setBandGain(b, gains[b]);
    p.mLearner->setHighPassFreq(c.highPass);
    p.PlaceBalanceBands();
    for (int b = 0; b < 6; ++b)
      EXPECT_EQ(p.mBands[c.first + b]->isEnabled(), gains[b] != 0.0) << b;
    EXPECT_EQ(p.mBands[c.first + 6]->isEnabled(), c.placed);
  }
}

// The countdown is spent only in blocks whose count repeats the one before, and never re-armed.
TEST(LearningPhases, CountSequenceDrivesTheCountdown)
{
  QuilloTarvelProbe p;
  p.mStreamSampleRate.store(48000);
  p.mSettleCountdown.store(2);
  struct Step
  {
    int count;
    int frames;
    int remembered;
    int countdown;
    bool harmonics;
  };
  const Step steps[] = {
      {3, 512, 3, 2, true},  // remembered only
      {3, 512, 3, 1, true},  // one step spent
      {4, 512, 4, 1, true},  // a new count: remembered, the countdown keeps what is left
      {4, 0, 4, 0, true},    // a block of 0 frames counts too
      {4, 512, 4, -1, true}, // the countdown was 0 before this block: ...
  };
  for (std::size_t s = 0; s < std::size(steps); ++s)
  {
    const Step& step = steps[s];
    SCOPED_TRACE(s);
    SetFound(p, Filters(step.count), 0.01);
    SilentHarmonicBlock(p, step.frames);
    EXPECT_EQ(p.mFoundFilterCount.load(), step.remembered);
    EXPECT_EQ(p.mSettleCountdown.load(), step.countdown);
  }
  // ... so the phase ended in that block: the strongest four filters are cut bands.
  EXPECT_FALSE(p.mLearnHarmonics.load());
  for (int i = 0; i < 36; ++i)
    EXPECT_EQ(p.mBands[i]->isEnabled(), i < 4 || i >= 34) << i;
}

TEST(LearningPhases, FiveSecondsOfStableBlocksEndTheHarmonicPhase)
{
  HostDriver driver(&QuilloTarvelProbe::Create);
  driver.SetChannels(2, 2);
  driver.SetupProcessing(44100, 512);
  QuilloTarvelProbe& p = QuilloTarvelProbe::Of(driver);
  ASSERT_EQ(p.mSettleCountdown.load(), 430);
  SetFound(p, Filters(3), 0.01);
  std::vector<double> l(512), r(512), ol(512), orr(512);
  const double* in[2] = {l.data(), r.data()};
  double* out[2] = {ol.data(), orr.data()};
  driver.Process(in, out, 512); // remembers 3
  int repeated = 0;
  while (p.mLearnHarmonics.load() && repeated < 1000)
  {
    driver.Process(in, out, 512);
    ++repeated;
  }
  EXPECT_EQ(repeated, 431);
  EXPECT_TRUE(p.mLearnBalance.load());
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(p.mBands[i]->isEnabled()) << i;
}

TEST(LearningPhases, CorrectiveAmountScalesTheCutDepth)
{
  QuilloTarvelProbe p;
  SetFound(p, Filters(2), 0.01);
  p.mFoundFilterCount.store(2);
  const auto depthAt = [&](double amount)
  {
    p.mCorrectiveAmount.store(amount);
    p.RefreshLearnedGains();
    return p.mBands[0]->getGain();
  };
  p.SetUpCutBands();
  const double full = depthAt(1.0);
  EXPECT_LT(full, 0.0);
  EXPECT_DOUBLE_EQ(depthAt(2.0), 2.0 * full);
  EXPECT_DOUBLE_EQ(depthAt(0.0), 0.0);
  EXPECT_TRUE(p.mBands[0]->isEnabled()); // on at 0 dB
}

TEST(LearningPhases, RestartAndStop)
{
  HostDriver driver(&QuilloTarvelProbe::Create);
  driver.SetChannels(2, 2);
  driver.SetupProcessing(48000, 512);
  QuilloTarvelProbe& p = QuilloTarvelProbe::Of(driver);
  p.StopLearning();
  EXPECT_FALSE(p.mLearnHarmonics.load());
  EXPECT_FALSE(p.mLearnBalance.load());
  EXPECT_TRUE(p.mLearningDone.load());

  for (int i = 0; i < 36; ++i)
    p.mBands[i]->setEnabled(true);
  p.mFoundFilterCount.store(9);
  p.mSettleCountdown.store(-4);
  std::fill(p.mInputHistory.begin(), p.mInputHistory.end(), 1.0);
  std::fill(p.mEditorOutputSpectrum.begin(), p.mEditorOutputSpectrum.end(), 1.0);
  p.RestartLearning();
  EXPECT_TRUE(p.mLearnHarmonics.load());
  EXPECT_TRUE(p.mLearnBalance.load());
  EXPECT_FALSE(p.mLearningDone.load());
  EXPECT_EQ(p.mSettleCountdown.load(), 468);
  EXPECT_EQ(p.mFoundFilterCount.load(), 0);
  for (int i = 0; i < 36; ++i)
    EXPECT_EQ(p.mBands[i]->isEnabled(), i >= 34) << i;
  EXPECT_EQ(std::count(p.mInputHistory.begin(), p.mInputHistory.end(), 0.0), 8192);
  EXPECT_EQ(std::count(p.mEditorOutputSpectrum.begin(), p.mEditorOutputSpectrum.end(), 0.0), 4096);
}
