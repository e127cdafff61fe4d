#include "plugin/QuilloTarvel.h"
#include "tests/plugin/QuilloTarvelProbe.h"
#include "tests/plugin/TestAudio.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace
{
struct LearningRun
{
  double secondsToCuts = -1; // audio played when the harmonic phase ended
  double secondsToDone = -1; // audio played when the balance result was placed
  bool outputFinite = true;
};

// Plays the file (again and again) through a new instance in 512-frame blocks until learning is done or
// `maxSeconds` of audio have been played.
LearningRun PlayUntilLearned(HostDriver& driver, const TestAudio& audio, double maxSeconds)
{
  constexpr int kBlock = 512;
  QuilloTarvelProbe& p = QuilloTarvelProbe::Of(driver);
  LearningRun run;
  std::vector<std::vector<double>> in(2, std::vector<double>(kBlock)), out(2, std::vector<double>(kBlock));
  const double* inPtr[2] = {in[0].data(), in[1].data()};
  double* outPtr[2] = {out[0].data(), out[1].data()};
  const std::size_t length = audio.samples[0].size();
  std::size_t pos = 0;
  const long maxBlocks = static_cast<long>(maxSeconds * audio.sampleRate / kBlock);
  for (long block = 0; block < maxBlocks; ++block)
  {
    for (int i = 0; i < kBlock; ++i, pos = (pos + 1) % length)
      for (int ch = 0; ch < audio.channels; ++ch)
        in[ch][i] = audio.samples[ch][pos];
    driver.Process(inPtr, outPtr, kBlock);
    for (int ch = 0; ch < audio.channels; ++ch)
      for (double v : out[ch])
        run.outputFinite = run.outputFinite && std::isfinite(v);
    const double seconds = static_cast<double>((block + 1) * kBlock) / audio.sampleRate;
    if (run.secondsToCuts < 0 && !p.mLearnHarmonics.load())
      run.secondsToCuts = seconds;
    if (p.mLearningDone.load())
    {
      run.secondsToDone = seconds;
      break;
    }
  }
  return run;
}

// A test file and a new instance in a stereo host; `Learn` sets the instance up for the file's rate in 512-frame
// blocks and plays the file until learning is done (at most two minutes of audio).
struct FileInHost
{
  explicit FileInHost(const char* name) : audio(ReadTestAudio(name)) {}
  LearningRun Learn()
  {
    driver.SetChannels(2, 2);
    driver.SetupProcessing(audio.sampleRate, 512);
    return PlayUntilLearned(driver, audio, 120.0);
  }
  QuilloTarvelProbe& plugin() { return QuilloTarvelProbe::Of(driver); }

  TestAudio audio;
  HostDriver driver{&QuilloTarvelProbe::Create};
};
} // namespace

// A new instance learns from its first block through both phases, and its output stays finite throughout.
TEST(EndToEnd, LearnsThroughBothPhasesOnRealAudio)
{
  for (const char* name : {"pink-resonance-2500.wav", "piano-phrase.wav"})
  {
    SCOPED_TRACE(name);
    FileInHost host(name);
    ASSERT_EQ(host.audio.channels, 2);
    const LearningRun run = host.Learn();
    std::printf("%s: harmonic phase ended after %.2f s, learning done after %.2f s\n", name, run.secondsToCuts,
                run.secondsToDone);
    EXPECT_GT(run.secondsToCuts, 5.0); // at least five seconds of a stable count
    EXPECT_GT(run.secondsToDone, run.secondsToCuts);
    EXPECT_TRUE(run.outputFinite);
    QuilloTarvelProbe& p = host.plugin();
    EXPECT_FALSE(p.mLearnHarmonics.load());
    EXPECT_FALSE(p.mLearnBalance.load());
    for (int i = 0; i < QuilloTarvel::kNumBands; ++i)
      if (p.mBands[i]->isEnabled())
        std::printf("  band %d: type %d, %d Hz, Q %.2f, %.2f dB\n", i, p.mBands[i]->getType(),
                    p.mBands[i]->getFrequency(), p.mBands[i]->getQ(), p.mBands[i]->getGain());
  }
}

namespace
{
// The enabled cut band standing nearest to `hz`, or -1 when no cut band is enabled.
int NearestCutBand(QuilloTarvelProbe& p, double hz)
{
  const int cuts = std::min(static_cast<int>(p.mHarmonicFinder->getFoundFilters().size()), QuilloTarvel::kMaxCutBands);
  int nearest = -1;
  for (int i = 0; i < cuts; ++i)
    if (p.mBands[i]->isEnabled() &&
        (nearest < 0 || std::abs(p.mBands[i]->getFrequency() - hz) < std::abs(p.mBands[nearest]->getFrequency() - hz)))
      nearest = i;
  return nearest;
}
} // namespace

// The resonance gets a cut at the frequency of the bin it was found at.
TEST(EndToEnd, PinkNoiseWithAResonanceGetsACutAtTheResonance)
{
  FileInHost host("pink-resonance-2500.wav");
  ASSERT_EQ(host.audio.channels, 2);
  ASSERT_GT(host.Learn().secondsToCuts, 0.0);

  QuilloTarvelProbe& p = host.plugin();
  const int nearest = NearestCutBand(p, 2500.0);
  ASSERT_GE(nearest, 0) << "no cut band";
  const std::vector<FoundFilter>& found = p.mHarmonicFinder->getFoundFilters();
  const eqBand& cut = *p.mBands[nearest];
  std::printf("nearest cut: band %d, bin %d, %d Hz, Q %.2f, %.2f dB\n", nearest, found[nearest].centerBin,
              cut.getFrequency(), cut.getQ(), cut.getGain());
  // The band stands on the bin the finder found, to the hertz.
  EXPECT_NEAR(cut.getFrequency(), found[nearest].centerBin * (host.audio.sampleRate / 8192.0), 1.0);
  // A Q 8 bump at 2.5 kHz spans 58 bins, and in held noise its middle can be told to about a bin either way; a
  // quarter of the bump's bandwidth (centre / Q / 4) still tells a cut on the resonance from one 7 % or 15 %
  // low, as an integer bin width gave.
  EXPECT_LE(std::abs(cut.getFrequency() - 2500.0), 2500.0 / 8.0 / 4.0);
  EXPECT_LT(cut.getGain(), 0.0);
}

// Lower down, where a Q 8 bump spans fewer bins, the cut stands within one bin width of the resonance.
TEST(EndToEnd, PinkNoiseWithALowerResonanceGetsACutWithinOneBin)
{
  for (const auto& [name, hz] : {std::pair{"pink-resonance-1000.wav", 1000.0}, {"pink-resonance-1200.wav", 1200.0}})
  {
    SCOPED_TRACE(name);
    FileInHost host(name);
    ASSERT_EQ(host.audio.channels, 2);
    ASSERT_GT(host.Learn().secondsToCuts, 0.0);

    QuilloTarvelProbe& p = host.plugin();
    const int nearest = NearestCutBand(p, hz);
    ASSERT_GE(nearest, 0) << "no cut band";
    EXPECT_LE(std::abs(p.mBands[nearest]->getFrequency() - hz), host.audio.sampleRate / 8192.0)
        << "nearest cut at " << p.mBands[nearest]->getFrequency() << " Hz";
    EXPECT_LT(p.mBands[nearest]->getGain(), 0.0);
  }
}
