#include "learning/HarmonicFinder.h"

#include "learning/BiquadSection.h"
#include "platform/FFT.h"
#include "tests/support/AllocationCounter.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

void PrintTo(const FoundFilter& filter, std::ostream* os)
{
  *os << "{" << filter.centerBin << ", " << filter.binsBW << ", " << filter.level << "}";
}

namespace
{
constexpr std::int32_t kBins = 4096;
constexpr std::int64_t kSecond = 1'000'000'000;

using Bins = std::vector<std::pair<std::int32_t, double>>;

std::vector<double> spectrumWith(const Bins& bins)
{
  std::vector<double> spectrum(kBins, 0.0);
  for (const auto& [bin, level] : bins)
    spectrum[static_cast<std::size_t>(bin)] = level;
  return spectrum;
}

// A monotonic clock that the test moves by hand.
struct ManualClock
{
  std::int64_t now = 0;
  HarmonicFinder::MonotonicClock function()
  {
    return [this] { return now; };
  }
};

// Set up as the plug-in builds it: 4096 bins, 30 harmonics, width divisor 8.
struct HarmonicFinderFixture : ::testing::Test
{
  ManualClock clock;
  HarmonicFinder finder{kBins, clock.function()};

  HarmonicFinderFixture()
  {
    finder.setNumHarmonics(30);
    finder.setWidthDivisor(8.0);
  }

  // Feeds one spectrum and analyses it.
  void feed(const Bins& bins)
  {
    finder.addSpectrum(spectrumWith(bins));
    finder.analyze();
  }
};

// One held spectrum analysed once.
struct AnalysisCase
{
  const char* name;
  Bins bins;
  std::vector<FoundFilter> expected;
  std::int32_t harmonics = 30;
  double divisor = 8.0;
  double threshold = 0.0; // replaces the threshold from the spectrum when not 0
};

void PrintTo(const AnalysisCase& c, std::ostream* os) { *os << c.name; }

class HarmonicFinderAnalysis : public ::testing::TestWithParam<AnalysisCase>
{
};

TEST_P(HarmonicFinderAnalysis, FindsTheIsolatedPeaksBetweenHarmonics)
{
  const AnalysisCase& c = GetParam();
  HarmonicFinder finder(kBins, [] { return std::int64_t{0}; });
  finder.setNumHarmonics(c.harmonics);
  finder.setWidthDivisor(c.divisor);
  finder.addSpectrum(spectrumWith(c.bins));
  if (c.threshold != 0.0)
    finder.setDynThreshold(c.threshold);
  finder.analyze();
  EXPECT_EQ(finder.getFoundFilters(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    HeldSpectra, HarmonicFinderAnalysis,
    ::testing::Values(
        AnalysisCase{"one non-zero bin has nothing between its harmonics", {{100, 1.0}}, {}},
        AnalysisCase{"peak halfway between the first two harmonics", {{100, 1.0}, {150, 0.5}}, {{150, 100, 0.5}}},
        AnalysisCase{"narrow peak is raised to ceil(centre / divisor)", {{100, 1.0}, {103, 0.5}}, {{103, 13, 0.5}}},
        AnalysisCase{"close overlapping peaks of equal level keep the first span",
                     {{97, 1.0}, {300, 0.5}, {310, 0.5}},
                     {{300, 38, 0.5}}},
        AnalysisCase{
            "close overlapping peaks keep the stronger", {{97, 1.0}, {300, 0.5}, {310, 0.6}}, {{310, 39, 0.6}}},
        AnalysisCase{"overlapping but not close: a stronger span reaching further takes the cluster",
                     {{100, 1.0}, {150, 0.3}, {250, 0.5}},
                     {{250, 100, 0.5}}},
        AnalysisCase{"overlapping but not close: a weaker span reaching further is absorbed",
                     {{100, 1.0}, {150, 0.5}, {250, 0.3}},
                     {{150, 100, 0.5}}},
        AnalysisCase{"separate peaks are listed strongest first",
                     {{100, 1.0}, {150, 0.3}, {350, 0.5}},
                     {{350, 100, 0.5}, {150, 100, 0.3}}},
        AnalysisCase{"peaks on a harmonic or above the last one are skipped",
                     {{100, 1.0}, {200, 0.5}, {250, 0.4}, {350, 0.6}},
                     {{250, 100, 0.4}},
                     3},
        AnalysisCase{"one harmonic bounds no interval", {{100, 1.0}, {150, 0.5}}, {}, 1},
        AnalysisCase{"harmonics beyond the table of 256 are not used",
                     {{10, 1.0}, {2555, 0.5}, {2565, 0.5}},
                     {{2555, 320, 0.5}},
                     1000},
        AnalysisCase{"the right edge stops at the spectrum end when the next harmonic lies beyond it",
                     {{3000, 1.0}, {4090, 0.5}},
                     {{4090, 12, 0.5}},
                     30,
                     1000.0},
        AnalysisCase{
            "DC and its window lobe are passed over for the fundamental above them",
            {{0, 1.0}, {1, 0.8}, {2, 0.5}, {3, 0.2}, {4, 0.05}, {100, 0.6}, {150, 0.4}, {200, 0.3}, {300, 0.2}},
            {{150, 100, 0.4}}},
        AnalysisCase{"bin 4 still belongs to DC's lobe", {{4, 1.0}, {10, 0.6}, {15, 0.4}}, {{15, 10, 0.4}}},
        AnalysisCase{"bin 5 may be the strongest", {{0, 1.0}, {5, 0.6}, {12, 0.4}}, {{12, 4, 0.4}}},
        AnalysisCase{"a spectrum strong only in DC's lobe has no intervals", {{0, 1.0}, {2, 0.5}}, {}},
        AnalysisCase{"a plateau is no peak", {{100, 1.0}, {150, 0.5}, {151, 0.5}}, {}},
        AnalysisCase{"a peak below mean + 3 sd is cut", {{100, 1.0}, {150, 0.01}}, {}},
        AnalysisCase{"a peak below the threshold is cut",
                     {{100, 1.0}, {150, 0.3}, {350, 0.5}},
                     {{350, 100, 0.5}},
                     30,
                     8.0,
                     0.4}),
    [](const ::testing::TestParamInfo<AnalysisCase>& info)
    {
      std::string name;
      for (const char* p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

TEST_F(HarmonicFinderFixture, NeverFedFinderFindsNothing)
{
  finder.analyze();
  EXPECT_TRUE(finder.getFoundFilters().empty());
  EXPECT_EQ(finder.getDynThreshold(), 0.0);
}

TEST_F(HarmonicFinderFixture, CandidateLevelFollowsTheHeldSpectrumAndWidthKeepsTheNarrowest)
{
  feed({{100, 1.0}, {150, 0.2}});
  EXPECT_EQ(finder.getFoundFilters(), (std::vector<FoundFilter>{{150, 100, 0.2}}));

  // The peak rises to 0.5 in the held spectrum and a neighbour at 170 narrows it to 2 x 20 bins; 170 is close
  // enough to merge with it and weaker.
  feed({{150, 0.5}, {170, 0.15}});
  EXPECT_EQ(finder.getFoundFilters(), (std::vector<FoundFilter>{{150, 40, 0.5}}));

  // 171 rises above 170, which is no longer a peak: 150 now measures 2 x 21 bins but keeps its narrowest width.
  feed({{171, 0.16}});
  EXPECT_EQ(finder.getFoundFilters(), (std::vector<FoundFilter>{{150, 40, 0.5}}));
}

TEST_F(HarmonicFinderFixture, ResonanceStaysAboveAThresholdThatKeepsRising)
{
  // A broad floor rises under a fundamental at bin 100 and a resonance at bin 150 until the threshold (0.3 x the held
  // mean) passes the level the resonance had when it was first seen. The floor stays below mean + 3 sd, so only the
  // two peaks are measured; the resonance's level must rise with the held spectrum it is compared against.
  for (int step = 0; step <= 8; ++step)
  {
    const double floor = 0.1 * step;
    const double resonance = 0.2 + 0.35 * step;
    std::vector<double> spectrum(kBins, floor);
    spectrum[100] = 1.0 + 0.5 * step;
    spectrum[150] = resonance;
    finder.addSpectrum(spectrum);
    finder.analyze();

    ASSERT_EQ(finder.getFoundFilters(), (std::vector<FoundFilter>{{150, 100, resonance}})) << "step " << step;
    EXPECT_GT(finder.getFoundFilters().front().level, finder.getDynThreshold()) << "step " << step;
  }
  EXPECT_GT(finder.getDynThreshold(), 0.2) << "the threshold has passed the resonance's first level";
}

TEST_F(HarmonicFinderFixture, FoundCentreIsTheMiddleOfABroadPeakRatherThanItsHighestBin)
{
  // A broad bump centred on bin 330, between the harmonics 291 and 388 of the strongest bin 97, whose highest bin is a
  // noisy one six bins up. Both peaks merge into one found filter carried by the stronger; it stands on the bump's
  // middle with the level of its highest bin.
  std::vector<double> spectrum(kBins, 0.0);
  spectrum[97] = 10.0;
  for (int bin = 290; bin <= 370; ++bin)
    spectrum[static_cast<std::size_t>(bin)] = std::exp(-std::pow((bin - 330) / 20.0, 2.0));
  spectrum[336] *= 1.3;
  finder.addSpectrum(spectrum);
  finder.analyze();
  EXPECT_EQ(finder.getFoundFilters(), (std::vector<FoundFilter>{{330, 42, spectrum[336]}}));

  // A narrow peak beside it that is stronger than the bump keeps its own bin: the bump lies below half its level.
  spectrum[336] /= 1.3;
  spectrum[350] = 3.0;
  finder.reset();
  finder.addSpectrum(spectrum);
  finder.analyze();
  EXPECT_EQ(finder.getFoundFilters(), (std::vector<FoundFilter>{{350, 44, 3.0}}));

  // One held bin of the bump's flank that the noise left below half the top does not end the bump there: across a
  // peak broader than the window's main lobe the levels are averaged over the lobe.
  spectrum[350] = 0.0;
  spectrum[322] = 0.3;
  finder.reset();
  finder.addSpectrum(spectrum);
  finder.analyze();
  EXPECT_EQ(finder.getFoundFilters(), (std::vector<FoundFilter>{{330, 42, 1.0}}));
}

TEST_F(HarmonicFinderFixture, SpanInsideClusterButNotCloseIsDroppedWhateverItsLevel)
{
  finder.setWidthDivisor(48.0);
  feed({{100, 1.0}, {150, 0.1}}); // 150 spans [100, 200]
  ASSERT_EQ(finder.getFoundFilters(), (std::vector<FoundFilter>{{150, 100, 0.1}}));

  // Strong harmonics lift mean + 3 sd above 0.1, so 150 is no longer measured and keeps its span; 160 spans
  // [120, 200], inside it, is 10 bins away where 4 + 4 would be close, and is dropped although it is stronger.
  feed({{160, 0.5}, {200, 1.0}, {300, 1.0}, {400, 1.0}, {500, 1.0}, {600, 1.0}});
  EXPECT_EQ(finder.getFoundFilters(), (std::vector<FoundFilter>{{150, 100, 0.1}}));
}

TEST_F(HarmonicFinderFixture, WindowClosesThirtySecondsAfterFirstAnalysisAndReopensAfterReset)
{
  feed({{100, 1.0}, {150, 0.5}});
  ASSERT_EQ(finder.getFoundFilters().size(), 1u);

  clock.now = 30 * kSecond - 1;
  feed({{350, 0.5}});
  ASSERT_EQ(finder.getFoundFilters().size(), 2u);

  clock.now = 30 * kSecond;
  const double thresholdBefore = finder.getDynThreshold();
  feed({{550, 0.5}});
  EXPECT_EQ(finder.getFoundFilters().size(), 2u) << "analysis after the window changes nothing";
  EXPECT_GT(finder.getDynThreshold(), thresholdBefore) << "the held spectrum still rises";

  finder.reset();
  EXPECT_TRUE(finder.getFoundFilters().empty());
  EXPECT_EQ(finder.getDynThreshold(), 0.0);

  // The new window starts with the first analysis after the reset, even one that finds nothing to do.
  clock.now = 100 * kSecond;
  finder.analyze();
  clock.now = 130 * kSecond - 1;
  feed({{100, 1.0}, {750, 0.5}});
  EXPECT_EQ(finder.getFoundFilters(), (std::vector<FoundFilter>{{750, 100, 0.5}})) << "no old candidates";

  clock.now = 130 * kSecond;
  feed({{850, 0.5}});
  EXPECT_EQ(finder.getFoundFilters(), (std::vector<FoundFilter>{{750, 100, 0.5}}));
}

TEST_F(HarmonicFinderFixture, RestoredFiltersStandUntilTheNextAnalysis)
{
  finder.clearFoundFilters();
  finder.appendFoundFilter({300, 20, 0.7});
  finder.appendFoundFilter({400, 10, 0.2});
  finder.setDynThreshold(0.05);
  EXPECT_EQ(finder.getFoundFilters(), (std::vector<FoundFilter>{{300, 20, 0.7}, {400, 10, 0.2}}));
  EXPECT_EQ(finder.getDynThreshold(), 0.05);

  // The restore touches neither candidates nor window: the next analysis rebuilds the list from this run's peaks.
  clock.now = 45 * kSecond;
  feed({{100, 1.0}, {150, 0.5}});
  EXPECT_EQ(finder.getFoundFilters(), (std::vector<FoundFilter>{{150, 100, 0.5}}));
  EXPECT_EQ(finder.getDynThreshold(), 0.05) << "the restored threshold is higher than 0.3 x the mean";
}

TEST_F(HarmonicFinderFixture, ThresholdIsThreeTenthsOfHeldMeanAndOnlyRises)
{
  finder.addSpectrum(std::vector<double>(kBins, 1.0));
  EXPECT_DOUBLE_EQ(finder.getDynThreshold(), 0.3);
  finder.addSpectrum(std::vector<double>(kBins, 0.5));
  EXPECT_DOUBLE_EQ(finder.getDynThreshold(), 0.3) << "the held spectrum keeps 1.0";
  finder.addSpectrum(std::vector<double>(kBins, 2.0));
  EXPECT_DOUBLE_EQ(finder.getDynThreshold(), 0.6);

  finder.setDynThreshold(1.0);
  finder.addSpectrum(std::vector<double>(kBins, 2.0));
  EXPECT_EQ(finder.getDynThreshold(), 1.0);
}

TEST_F(HarmonicFinderFixture, BadInputNeverEntersTheHold)
{
  std::vector<double> spectrum = spectrumWith({{100, 1.0}, {150, 0.5}});
  spectrum[20] = std::numeric_limits<double>::quiet_NaN();
  spectrum[30] = std::numeric_limits<double>::infinity();
  spectrum[40] = -5.0;
  finder.addSpectrum(spectrum);
  EXPECT_DOUBLE_EQ(finder.getDynThreshold(), 1.5 / kBins * 0.3);

  // A short spectrum raises only the bins it holds.
  finder.addSpectrum(std::vector<double>(10, 4.096));
  EXPECT_DOUBLE_EQ(finder.getDynThreshold(), (1.5 + 10 * 4.096) / kBins * 0.3);

  // Divisors that are not positive and finite would give no width: they are ignored.
  for (const double divisor : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()})
  {
    finder.setWidthDivisor(divisor);
    EXPECT_EQ(finder.getWidthDivisor(), 8.0);
  }
  finder.setNumHarmonics(0);
  EXPECT_EQ(finder.getNumHarmonics(), 1);
  finder.setNumHarmonics(100000);
  EXPECT_EQ(finder.getNumHarmonics(), HarmonicFinder::kMaxHarmonics);

  HarmonicFinder empty(-3, [] { return std::int64_t{0}; });
  empty.addSpectrum(spectrum);
  empty.analyze();
  EXPECT_EQ(empty.getNumBins(), 0);
  EXPECT_EQ(empty.getDynThreshold(), 0.0);
  EXPECT_TRUE(empty.getFoundFilters().empty());
}

// Magnitudes like the plug-in's input spectrum of a voiced sound: harmonics of a wavering fundamental with their
// window lobes, three resonances and a noise floor that changes from block to block.
std::vector<double> voicedSpectrum(std::mt19937& random, int block)
{
  std::vector<double> spectrum(kBins);
  std::uniform_real_distribution<double> jitter(0.2, 1.8);
  for (std::int32_t k = 0; k < kBins; ++k)
    spectrum[static_cast<std::size_t>(k)] = 2e-4 / (1.0 + k / 200.0) * jitter(random);
  const auto addLobe = [&spectrum](double position, double amplitude)
  {
    for (int k = static_cast<int>(position) - 3; k <= static_cast<int>(position) + 4; ++k)
    {
      const double distance = std::abs(k - position);
      if (k >= 0 && k < kBins && distance < 4.0)
        spectrum[static_cast<std::size_t>(k)] += amplitude * 0.5 * (1.0 + std::cos(std::numbers::pi * distance / 4.0));
    }
  };
  const double fundamental = 20.5 + 0.4 * std::sin(block * 0.05);
  for (int h = 1; h * fundamental < kBins - 8; ++h)
    addLobe(h * fundamental, 0.3 / h);
  for (const double resonance : {437.3, 1210.6, 2333.1})
    addLobe(resonance, 0.02 * jitter(random));
  return spectrum;
}

TEST_F(HarmonicFinderFixture, AddSpectrumAndAnalyzeAllocateNothing)
{
  // Counted from the very first analysis, while the candidates are still being gathered.
  std::mt19937 random(7);
  std::vector<std::vector<double>> spectra;
  for (int block = 0; block < 300; ++block)
    spectra.push_back(voicedSpectrum(random, block));

  AllocationCounter counter;
  for (const std::vector<double>& spectrum : spectra)
  {
    finder.addSpectrum(spectrum);
    finder.analyze();
  }
  EXPECT_EQ(counter.allocations(), 0u);
  EXPECT_FALSE(finder.getFoundFilters().empty()) << "the analysis found something to sort and merge";
}

// The harmonic phase as the plug-in runs it, on a mono input at a given rate in 512-frame blocks: each block appends
// its frames to an 8192-sample input history, feeds the finder the latest input spectrum, lets it analyse when the
// block is louder than -90 dBFS and applies the settle rule (five seconds' worth of blocks with the found count equal
// to the one before); every 2048 samples the history is windowed (four-term Blackman-Harris), transformed and turned
// into 4096 magnitudes scaled so that a sinusoid on a bin reads its amplitude. The finder's window is timed by the
// audio, as it is when the plug-in runs in real time.
class HarmonicPhaseDriver
{
public:
  static constexpr int kBlock = 512;
  static constexpr int kHistory = 8192;
  static constexpr int kSpectrumInterval = 2048;

  explicit HarmonicPhaseDriver(int sampleRate)
      : mRate(sampleRate), mFinder(kBins, [this] { return mSamplesPlayed * kSecond / mRate; }),
        mSettleCountdown(sampleRate * 5 / kBlock)
  {
    mFinder.setNumHarmonics(30);
    mFinder.setWidthDivisor(8.0);
    FFT::init();
  }
  // The finder's clock reads this driver's sample count.
  HarmonicPhaseDriver(const HarmonicPhaseDriver&) = delete;
  HarmonicPhaseDriver& operator=(const HarmonicPhaseDriver&) = delete;

  // Plays the input block by block until the phase ends; false when the input ran out first.
  bool run(const std::vector<double>& input)
  {
    for (std::size_t start = 0; start + kBlock <= input.size(); start += kBlock)
    {
      const auto first = input.begin() + static_cast<std::ptrdiff_t>(start);
      if (processBlock(std::span<const double>(&*first, kBlock)))
        return true;
    }
    return false;
  }

  // Centres in Hz of the cut bands the plug-in places: the first 27 found filters whose level lies above the
  // threshold, at the centre bin times the exact bin width.
  std::vector<double> cutFrequencies() const
  {
    std::vector<double> cuts;
    const std::vector<FoundFilter>& found = mFinder.getFoundFilters();
    for (std::size_t m = 0; m < found.size() && m < 27; ++m)
      if (20.0 * std::log10(std::abs(mFinder.getDynThreshold() / found[m].level)) < 0.0)
        cuts.push_back(found[m].centerBin * (mRate / 8192.0));
    return cuts;
  }

private:
  bool processBlock(std::span<const double> block)
  {
    mHistory.erase(mHistory.begin(), mHistory.begin() + kBlock);
    mHistory.insert(mHistory.end(), block.begin(), block.end());

    mFinder.addSpectrum(mSpectrum);
    double loudest = 0.0;
    for (const double sample : block)
      loudest = std::max(loudest, std::abs(sample));
    if (loudest > 3.162277660169027e-5)
      mFinder.analyze();

    bool ended = false;
    const auto count = static_cast<std::int32_t>(mFinder.getFoundFilters().size());
    if (mFoundFilterCount > 0 && count == mFoundFilterCount)
      ended = mSettleCountdown-- <= 0;
    else
      mFoundFilterCount = count;

    mSamplesPlayed += kBlock;
    mSamplesSinceSpectrum += kBlock;
    if (mSamplesSinceSpectrum >= kSpectrumInterval)
    {
      updateSpectrum();
      mSamplesSinceSpectrum = 0;
    }
    return ended;
  }

  void updateSpectrum()
  {
    const float a0 = 0.35875f, a1 = -0.48829f, a2 = 0.14128f, a3 = -0.01168f;
    for (int i = 0; i < kHistory; ++i)
    {
      const auto c1 = std::cos(static_cast<float>(i * 6.283185307179586 / (kHistory - 1)));
      const auto c2 = std::cos(static_cast<float>(i * 12.566370614359172 / (kHistory - 1)));
      const auto c3 = std::cos(static_cast<float>(i * 18.84955592153876 / (kHistory - 1)));
      const float window = ((a1 * c1 + a0) + a2 * c2) + a3 * c3;
      const double windowed = mHistory[static_cast<std::size_t>(i)] * static_cast<double>(window);
      mBins[static_cast<std::size_t>(i)] = FFTComplex(static_cast<float>(windowed), 0.0f);
    }
    ASSERT_TRUE(FFT::forward(mBins.data(), kHistory, mScratch.data()));
    for (int k = 0; k < kBins; ++k)
    {
      const FFTComplex bin = mBins[static_cast<std::size_t>(FFT::permute(kHistory, k))];
      mSpectrum[static_cast<std::size_t>(k)] = 2.0 * static_cast<double>(std::abs(bin)) / kHistory / 0.35875;
    }
  }

  int mRate;
  std::int64_t mSamplesPlayed = 0;
  HarmonicFinder mFinder;
  std::int32_t mSettleCountdown;
  std::int32_t mFoundFilterCount = 0;
  int mSamplesSinceSpectrum = 0;
  std::vector<double> mHistory = std::vector<double>(kHistory, 0.0);
  std::vector<FFTComplex> mBins = std::vector<FFTComplex>(kHistory);
  std::vector<FFTComplex> mScratch = std::vector<FFTComplex>(kHistory);
  std::vector<double> mSpectrum = std::vector<double>(kBins, 0.0);
};

// Pink noise (a sum of one-pole filtered white noise, -3 dB per octave from about 10 Hz up) through a +12 dB, Q 8
// peaking resonance. The white noise comes from the raw 32-bit generator, so every platform plays the same input.
std::vector<double> pinkNoiseWithResonance(int sampleRate, int resonanceHz, double seconds, unsigned seed = 1)
{
  std::mt19937 random(seed);
  const auto white = [&random] { return random() / 2147483648.0 - 1.0; };
  std::array<double, 7> poles{};
  std::vector<double> audio(static_cast<std::size_t>(seconds * sampleRate));
  for (double& sample : audio)
  {
    const double w = white();
    poles[0] = 0.99886 * poles[0] + w * 0.0555179;
    poles[1] = 0.99332 * poles[1] + w * 0.0750759;
    poles[2] = 0.96900 * poles[2] + w * 0.1538520;
    poles[3] = 0.86650 * poles[3] + w * 0.3104856;
    poles[4] = 0.55000 * poles[4] + w * 0.5329522;
    poles[5] = -0.7616 * poles[5] - w * 0.0168980;
    sample = 0.04 * (poles[0] + poles[1] + poles[2] + poles[3] + poles[4] + poles[5] + poles[6] + w * 0.5362);
    poles[6] = w * 0.115926;
  }
  BiquadSection resonance;
  resonance.setNumChannels(1);
  resonance.setSampleRate(sampleRate);
  resonance.setType(4);
  resonance.setFrequency(resonanceHz);
  resonance.setQ(8.0);
  resonance.setGain(12.0);
  resonance.setEnabled(true);
  double* channels[] = {audio.data()};
  resonance.process(channels, static_cast<std::int32_t>(audio.size()));
  return audio;
}

struct ResonanceCase
{
  int sampleRate;
  int resonanceHz;
};

void PrintTo(const ResonanceCase& c, std::ostream* os) { *os << c.resonanceHz << " Hz at " << c.sampleRate << " Hz"; }

// The nearest of the cuts to `hz`.
double NearestCut(const std::vector<double>& cuts, double hz)
{
  return *std::min_element(cuts.begin(), cuts.end(),
                           [hz](double a, double b) { return std::abs(a - hz) < std::abs(b - hz); });
}

class HarmonicPhaseOnPinkNoise : public ::testing::TestWithParam<ResonanceCase>
{
};

TEST_P(HarmonicPhaseOnPinkNoise, CutsTheResonanceAtTheEndOfThePhase)
{
  const ResonanceCase& c = GetParam();
  HarmonicPhaseDriver driver(c.sampleRate);
  ASSERT_TRUE(driver.run(pinkNoiseWithResonance(c.sampleRate, c.resonanceHz, 8.0)))
      << "the found count settles within five seconds of stable blocks";

  // The resonance is cut at the end of the phase: its level lies above the threshold, and the cut stands within one
  // bin of the resonance although the held spectrum's highest bin over the bump's top wanders several bins from one
  // input to the next. With the level frozen when first seen, or the strongest bin in DC's lobe, most inputs get no
  // cut near it at all.
  const std::vector<double> cuts = driver.cutFrequencies();
  ASSERT_FALSE(cuts.empty());
  const auto resonanceHz = static_cast<double>(c.resonanceHz);
  const double nearest = NearestCut(cuts, resonanceHz);
  EXPECT_LE(std::abs(nearest - resonanceHz), c.sampleRate / 8192.0) << "nearest cut at " << nearest << " Hz";
}

// Higher up a Q 8 bump spans more bins, 58 at 2.5 kHz, and its top in the held spectrum is shaped by the noise. Over
// many takes most cuts still stand within one bin of the resonance; on the held spectrum's highest bin over the top,
// about one in five does.
TEST(HarmonicPhaseOnPinkNoiseTakes, MostCutsOfAHigherResonanceStandWithinOneBin)
{
  constexpr int kRate = 44100;
  constexpr unsigned kTakes = 40;
  const double binHz = kRate / 8192.0;
  int found = 0;
  int withinOneBin = 0;
  for (const int resonanceHz : {1800, 2500})
  {
    int foundHere = 0;
    int withinHere = 0;
    for (unsigned seed = 1; seed <= kTakes; ++seed)
    {
      HarmonicPhaseDriver driver(kRate);
      ASSERT_TRUE(driver.run(pinkNoiseWithResonance(kRate, resonanceHz, 8.0, seed)));
      const std::vector<double> cuts = driver.cutFrequencies();
      // Pink noise's strongest bin lies low, and the last of its 30 harmonics often below the resonance, which then
      // lies in no interval: those takes find nothing near it, by design.
      if (cuts.empty() || std::abs(NearestCut(cuts, resonanceHz) - resonanceHz) > resonanceHz / 16.0)
        continue;
      ++foundHere;
      withinHere += std::abs(NearestCut(cuts, resonanceHz) - resonanceHz) <= binHz ? 1 : 0;
    }
    std::printf("%d Hz: %d of %u takes found the resonance, %d of them within one bin\n", resonanceHz, foundHere,
                kTakes, withinHere);
    EXPECT_GE(foundHere, 10) << resonanceHz << " Hz";
    found += foundHere;
    withinOneBin += withinHere;
  }
  EXPECT_GE(withinOneBin * 4, found * 3) << withinOneBin << " of " << found << " within one bin";
}

INSTANTIATE_TEST_SUITE_P(PlayedAsThePluginPlaysIt, HarmonicPhaseOnPinkNoise,
                         ::testing::Values(ResonanceCase{44100, 1000}, ResonanceCase{48000, 1200}),
                         [](const ::testing::TestParamInfo<ResonanceCase>& info) {
                           return std::to_string(info.param.resonanceHz) + "HzAt" +
                                  std::to_string(info.param.sampleRate);
                         });

} // namespace
