// The spectra and the harmonic finder's work: who asks for them, what they read, and the analysis thread that
// takes them off the audio block in real time.
#include "platform/FFT.h"
#include "plugin/QuilloTarvel.h"
#include "tests/plugin/QuilloTarvelProbe.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/LockWaitCounter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace
{
constexpr int kFrames = 256;

// A stereo signal with a strongest tone, its harmonics and a resonance between two of them, over noise.
struct Player
{
  explicit Player(double rate) : rate(rate) {}
  void next()
  {
    for (int i = 0; i < kFrames; ++i, ++t)
    {
      const double x = static_cast<double>(t) / rate;
      double v = 0.05 * noise(random);
      for (int h = 1; h <= 6; ++h)
        v += 0.2 / h * std::sin(2.0 * M_PI * 220.0 * h * x);
      v += 0.15 * std::sin(2.0 * M_PI * 1530.0 * x);
      left[static_cast<std::size_t>(i)] = v;
      right[static_cast<std::size_t>(i)] = 0.9 * v;
    }
  }
  double rate;
  long t = 0;
  std::mt19937 random{5};
  std::normal_distribution<double> noise{0.0, 1.0};
  std::vector<double> left = std::vector<double>(kFrames), right = std::vector<double>(kFrames);
  std::vector<double> outLeft = std::vector<double>(kFrames), outRight = std::vector<double>(kFrames);
  const double* in[2] = {left.data(), right.data()};
  double* out[2] = {outLeft.data(), outRight.data()};
};

// Waits (the test's thread, not the audio thread) until the analysis thread has run every request posted.
void AwaitAnalysis(QuilloTarvelProbe& p)
{
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (p.mRequestsTaken.load() != p.mRequestsPosted.load() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  // The request is taken once its result is published.
  ASSERT_EQ(p.mRequestsTaken.load(), p.mRequestsPosted.load());
}
} // namespace

// The magnitudes from the real-input transform are those of the complex transform of the same windowed frame
// (the way they were taken before), within single precision's rounding.
TEST(AnalysisThread, SpectraMatchTheComplexTransformWithinFloatRounding)
{
  QuilloTarvelProbe p;
  std::mt19937 random(3);
  std::uniform_real_distribution<double> uniform(-0.5, 0.5);
  std::vector<double> input(8192), output(8192);
  for (std::size_t i = 0; i < input.size(); ++i)
  {
    input[i] = 0.4 * std::sin(0.0731 * static_cast<double>(i)) + 0.1 * uniform(random);
    output[i] = 0.3 * std::cos(0.251 * static_cast<double>(i)) + 1e-3 * uniform(random) + 0.2;
  }
  p.FillMeans(input, output);
  p.SetEditorReadsSpectra(true);
  p.UpdateSpectra();

  FFT::init();
  std::vector<FFTComplex> bins(8192), scratch(8192);
  const auto reference = [&](const std::vector<double>& signal)
  {
    for (int i = 0; i < 8192; ++i)
    {
      constexpr float a0 = 0.35875f, a1 = -0.48829f, a2 = 0.14128f, a3 = -0.01168f;
      const auto c1 = std::cos(static_cast<float>(i * 6.283185307179586 / 8191.0));
      const auto c2 = std::cos(static_cast<float>(i * 12.566370614359172 / 8191.0));
      const auto c3 = std::cos(static_cast<float>(i * 18.84955592153876 / 8191.0));
      const float w = ((a1 * c1 + a0) + a2 * c2) + a3 * c3;
      bins[static_cast<std::size_t>(i)] = FFTComplex(static_cast<float>(signal[static_cast<std::size_t>(i)] * w), 0.0f);
    }
    FFT::forward(bins.data(), 8192, scratch.data());
    std::vector<double> spectrum(4096);
    for (std::size_t k = 0; k < spectrum.size(); ++k)
      spectrum[k] = 2.0 * static_cast<double>(std::abs(bins[FFT::permute(8192, static_cast<int>(k))])) / 8192 / 0.35875;
    return spectrum;
  };
  for (const auto& [ours, signal] : {std::pair{&p.mInputSpectrum, &input}, std::pair{&p.mOutputSpectrum, &output}})
  {
    const std::vector<double> expected = reference(*signal);
    const double peak = *std::max_element(expected.begin(), expected.end());
    for (std::size_t k = 0; k < expected.size(); ++k)
      ASSERT_NEAR((*ours)[k], expected[k], 2e-6 * peak) << "bin " << k;
    EXPECT_EQ(p.mEditorInputSpectrum, p.mInputSpectrum);
    EXPECT_EQ(p.mEditorOutputSpectrum, p.mOutputSpectrum);
  }
}

// Spectra nobody reads are not taken: none while no editor shows them and no harmonic phase runs; the
// input's alone in the harmonic phase (for the finder); both with an editor.
TEST(AnalysisThread, SpectraAreTakenOnlyForAnEditorOrTheHarmonicPhase)
{
  HostDriver driver(&QuilloTarvelProbe::Create);
  driver.SetChannels(2, 2);
  driver.SetupProcessing(44100, kFrames);
  QuilloTarvelProbe& p = QuilloTarvelProbe::Of(driver);
  Player player(44100);
  const auto play = [&](int blocks)
  {
    for (int b = 0; b < blocks; ++b)
    {
      player.next();
      driver.Process(player.in, player.out, kFrames);
    }
  };
  const auto silent = [](const std::vector<double>& spectrum)
  { return std::all_of(spectrum.begin(), spectrum.end(), [](double v) { return v == 0.0; }); };

  p.StopLearning();
  play(64);
  EXPECT_EQ(p.mRequestsPosted.load(), 0u);
  EXPECT_TRUE(silent(p.mInputSpectrum));
  EXPECT_TRUE(silent(p.mEditorInputSpectrum));

  p.mLearnHarmonics.store(true);
  play(64);
  EXPECT_EQ(p.mRequestsPosted.load(), 8u);
  EXPECT_FALSE(silent(p.mInputSpectrum));
  EXPECT_TRUE(silent(p.mOutputSpectrum));
  EXPECT_TRUE(silent(p.mEditorInputSpectrum));
  EXPECT_GT(p.mHarmonicFinder->getDynThreshold(), 0.0);

  p.StopLearning();
  p.SetEditorReadsSpectra(true);
  play(8);
  EXPECT_FALSE(silent(p.mOutputSpectrum));
  EXPECT_EQ(p.mEditorOutputSpectrum, p.mOutputSpectrum);
  EXPECT_EQ(p.mEditorInputSpectrum, p.mInputSpectrum);
  EXPECT_EQ(p.mRequestsDropped.load(), 0u);
}

// In real time the analysis thread takes the spectra and the finder's work: the block allocates nothing and
// waits for no lock, whatever the editor holds, and the results reach the editor's copies and the finder. When
// the analysis keeps up (here the test waits for it between blocks, on its own thread), learning comes out
// exactly as offline, where the blocks do the same work themselves.
TEST(AnalysisThreadConcurrency, RealTimeAnalysisMatchesOfflineAndNeverHoldsUpTheBlock)
{
  struct Run
  {
    explicit Run(bool offline) : driver(&QuilloTarvelProbe::Create)
    {
      driver.SetRenderingOffline(offline);
      driver.SetChannels(2, 2);
      driver.SetupProcessing(44100, kFrames);
      driver.SetParameterPlain(0, 100.0);
      QuilloTarvelProbe::Of(driver).SetEditorReadsSpectra(true);
    }
    HostDriver driver;
    Player player{44100};
  };
  Run offline(true), realTime(false);
  QuilloTarvelProbe& o = QuilloTarvelProbe::Of(offline.driver);
  QuilloTarvelProbe& r = QuilloTarvelProbe::Of(realTime.driver);
  o.mLearnBalance.store(false);
  r.mLearnBalance.store(false);
  std::size_t allocations = 0, waits = 0;
  for (int b = 0; b < 3000 && (o.mLearnHarmonics.load() || r.mLearnHarmonics.load()); ++b)
  {
    offline.player.next();
    offline.driver.Process(offline.player.in, offline.player.out, kFrames);
    realTime.player.next();
    {
      // The editor builds a frame meanwhile: the analysis thread waits for it, the block does not.
      std::unique_lock<std::mutex> editor(r.mSpectrumMutex, std::defer_lock);
      if (b % 7 == 0)
        editor.lock();
      AllocationCounter counter;
      LockWaitCounter lockWaits;
      realTime.driver.Process(realTime.player.in, realTime.player.out, kFrames);
      allocations += counter.allocations() + counter.cAllocations();
      waits += lockWaits.waits();
    }
    AwaitAnalysis(r);
    ASSERT_EQ(r.mLearnHarmonics.load(), o.mLearnHarmonics.load()) << "block " << b;
    ASSERT_EQ(r.mFoundFilterCount.load(), o.mFoundFilterCount.load()) << "block " << b;
  }
  EXPECT_FALSE(r.mLearnHarmonics.load()) << "the harmonic phase did not end";
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(waits, 0u);
  EXPECT_EQ(r.mRequestsDropped.load(), 0u);
  EXPECT_EQ(r.mHarmonicFinder->getFoundFilters(), o.mHarmonicFinder->getFoundFilters());
  EXPECT_EQ(r.mHarmonicFinder->getDynThreshold(), o.mHarmonicFinder->getDynThreshold());
  for (int band = 0; band < QuilloTarvel::kMaxCutBands; ++band)
  {
    EXPECT_EQ(r.mBands[band]->isEnabled(), o.mBands[band]->isEnabled()) << band;
    EXPECT_EQ(r.mBands[band]->getFrequency(), o.mBands[band]->getFrequency()) << band;
  }
  // The editor's copies came from the analysis thread.
  EXPECT_GT(*std::max_element(r.mEditorOutputSpectrum.begin(), r.mEditorOutputSpectrum.end()), 0.0);
}

// A learning restart between blocks reaches the analysis thread's finder too: nothing it gathered before the
// restart comes back, and a result it published before is not taken.
TEST(AnalysisThreadConcurrency, LearningRestartResetsTheAnalysisThreadsFinder)
{
  HostDriver driver(&QuilloTarvelProbe::Create);
  driver.SetRenderingOffline(false);
  driver.SetChannels(2, 2);
  driver.SetupProcessing(44100, kFrames);
  QuilloTarvelProbe& p = QuilloTarvelProbe::Of(driver);
  p.mLearnBalance.store(false);
  Player player(44100);
  for (int b = 0; b < 200; ++b)
  {
    player.next();
    driver.Process(player.in, player.out, kFrames);
    AwaitAnalysis(p);
  }
  ASSERT_GT(p.mHarmonicFinder->getDynThreshold(), 0.0);
  p.RestartLearning();
  p.mLearnBalance.store(false);
  EXPECT_EQ(p.mHarmonicFinder->getDynThreshold(), 0.0);
  // Silence: the finder's threshold stays 0 unless something from before the restart comes back.
  std::fill(player.left.begin(), player.left.end(), 0.0);
  std::fill(player.right.begin(), player.right.end(), 0.0);
  for (int b = 0; b < 64; ++b)
  {
    driver.Process(player.in, player.out, kFrames);
    AwaitAnalysis(p);
  }
  EXPECT_EQ(p.mHarmonicFinder->getDynThreshold(), 0.0);
  EXPECT_TRUE(p.mHarmonicFinder->getFoundFilters().empty());
}
