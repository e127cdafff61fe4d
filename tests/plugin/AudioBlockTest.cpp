#include "platform/ScopedNoDenormals.h"
#include "plugin/QuilloTarvel.h"
#include "tests/platform/RecordingHost.h"
#include "tests/plugin/QuilloTarvelProbe.h"
#include "tests/support/AllocationCounter.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <vector>

namespace
{
// A stereo host block of double samples.
struct Block
{
  explicit Block(int frames)
      : left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames)),
        outLeft(static_cast<std::size_t>(frames)), outRight(static_cast<std::size_t>(frames))
  {
  }
  std::vector<double> left, right, outLeft, outRight;
  const double* in[2] = {left.data(), right.data()};
  double* out[2] = {outLeft.data(), outRight.data()};
};

// A driver around a probe, set up for stereo at the rate and block size.
struct Host
{
  Host(double rate, int blockSize) : driver(&QuilloTarvelProbe::Create, &recorder)
  {
    driver.SetChannels(2, 2);
    driver.SetupProcessing(rate, blockSize);
  }
  QuilloTarvelProbe& plugin() { return QuilloTarvelProbe::Of(driver); }
  RecordingHost recorder;
  HostDriver driver;
};

// Feeds a meter `seconds` of a stereo sine of amplitude `amplitude`.
void FeedMeter(AutoGainLUFSShortTerm& meter, int rate, double amplitude, double seconds)
{
  std::vector<double> l(4800), r(4800);
  double* channels[2] = {l.data(), r.data()};
  long t = 0;
  for (int piece = 0; piece < static_cast<int>(seconds * rate / 4800); ++piece)
  {
    for (int i = 0; i < 4800; ++i, ++t)
      l[i] = r[i] = amplitude * std::sin(2.0 * M_PI * 1000.0 * t / rate);
    meter.process(channels, 4800);
  }
}

// At 96 kHz in 64-frame blocks with "Constant loudness" on and the two fixed bands off, after a first silent block
// has prepared the bands.
struct ConstantLoudnessHost : Host
{
  ConstantLoudnessHost() : Host(96000, 64)
  {
    plugin().mBands[34]->setEnabled(false);
    plugin().mBands[35]->setEnabled(false);
    driver.SetParameterPlain(4, 1.0);
    driver.Process(block.in, block.out, 64);
  }
  // Plays one block of a sine of the amplitude on both channels.
  void PlaySine(double amplitude)
  {
    for (int i = 0; i < 64; ++i)
      block.left[i] = block.right[i] = amplitude * std::sin(0.1 * (i + 1));
    driver.Process(block.in, block.out, 64);
  }
  Block block{64};
};
} // namespace

TEST(AudioBlock, WorkingRateAndLatencyFollowTheHostRate)
{
  struct Case
  {
    double rate;
    int latency;
    int multiplier;
  };
  for (const Case c : {Case{44100, 5, 2}, Case{48000, 5, 2}, Case{48001, 0, 1}, Case{96000, 0, 1}})
  {
    SCOPED_TRACE(c.rate);
    Host host(c.rate, 512);
    Block block(512);
    ASSERT_TRUE(host.driver.Process(block.in, block.out, 512));
    EXPECT_EQ(host.driver.GetReportedLatency(), c.latency); // what the host saw last
    EXPECT_EQ(host.driver.GetLatency(), c.latency);
    EXPECT_EQ(host.plugin().mOversampler.rateMultiplier(), c.multiplier);
    for (int i = 0; i < QuilloTarvel::kNumBands; ++i)
      EXPECT_EQ(host.plugin().mBands[i]->getSampleRate(), static_cast<int>(c.rate) * c.multiplier);
    EXPECT_FALSE(host.plugin().mReinitPending.load());
  }
}

// The host's set-up prepares everything on its own thread: the working rate, the latency (told to the host
// there), every band, the oversampler, the meters and the connected channels. The first block then allocates
// nothing, mono and stereo, at every rate and block size. A block that meets changed settings without a
// reset still prepares itself.
TEST(AudioBlock, SetUpPreparesEverythingAndTheFirstBlockAllocatesNothing)
{
  struct Case
  {
    double rate;
    int frames;
    int channels;
    int latency;
  };
  for (const Case c : {Case{44100, 64, 2, 5}, Case{48000, 32, 1, 5}, Case{96000, 32, 2, 0}, Case{96000, 1024, 1, 0}})
  {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.frames << " frames, " << c.channels << " channels");
    RecordingHost recorder;
    HostDriver driver(&QuilloTarvelProbe::Create, &recorder);
    driver.SetChannels(c.channels, c.channels);
    driver.SetupProcessing(c.rate, c.frames);
    QuilloTarvelProbe& p = QuilloTarvelProbe::Of(driver);
    EXPECT_FALSE(p.mReinitPending.load());
    EXPECT_EQ(driver.GetLatency(), c.latency);
    EXPECT_EQ(driver.GetReportedLatency(), c.latency);
    EXPECT_EQ(p.mStreamChannels.load(), c.channels);
    EXPECT_EQ(p.mInputMeter.getNumChannels(), c.channels);
    for (const auto& band : p.mBands)
    {
      EXPECT_EQ(band->getSampleRate(), static_cast<int>(c.rate) * (c.latency > 0 ? 2 : 1));
      EXPECT_EQ(band->getNumChannels(), c.channels);
    }
    const int reports = recorder.latencyReports.load();
    driver.SetParameterPlain(4, 1.0); // constant loudness: both meters run from the first block
    Block block(c.frames);
    for (int i = 0; i < c.frames; ++i)
      block.left[i] = block.right[i] = 0.25 * std::sin(0.05 * i);
    AllocationCounter counter;
    driver.Process(block.in, block.out, c.frames);
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_EQ(counter.cAllocations(), 0u);
    EXPECT_EQ(recorder.latencyReports.load(), reports);
  }

  // A block that finds a new rate the host set without a reset prepares the chain itself.
  Host host(96000, 64);
  QuilloTarvelProbe& p = host.plugin();
  Block block(64);
  p.SetSampleRate(44100);
  p.ProcessBlock(block.out, block.out, 64);
  EXPECT_EQ(p.mBands[0]->getSampleRate(), 88200);
  EXPECT_EQ(host.recorder.latency.load(), 5);
}

// A learned state restored after activation is heard at its level from the start: a steady tone on a learned
// cut comes out at its settled level within 0.2 dB once the filters have rung in, instead of gliding in from
// the designs' defaults for 100 ms.
TEST(AudioBlock, RestoredLearnedStateIsAtItsLevelFromTheStart)
{
  constexpr double kRate = 44100;
  constexpr int kPeriod = 112; // 393.75 Hz: whole periods make exact window levels
  IByteChunk state;
  {
    HostDriver learned(&QuilloTarvelProbe::Create);
    learned.SetupProcessing(kRate, 512);
    QuilloTarvelProbe& p = QuilloTarvelProbe::Of(learned);
    p.StopLearning();
    p.mHarmonicFinder->setDynThreshold(1.0);
    p.mHarmonicFinder->appendFoundFilter({73, 10, 10.0}); // a 4 dB cut at 393 Hz
    p.mFoundFilterCount.store(1);
    learned.SetParameterPlain(3, 60.0); // "VShape" 5.4 dB at 800 Hz
    ASSERT_TRUE(learned.GetState(state));
  }
  Host host(kRate, 512);
  ASSERT_GT(host.driver.SetState(state), 0);
  ASSERT_TRUE(host.plugin().mBands[0]->isEnabled());

  Block block(512);
  std::vector<double> out;
  for (long t = 0; out.size() < static_cast<std::size_t>(2 * kRate);)
  {
    for (int i = 0; i < 512; ++i, ++t)
      block.left[i] = block.right[i] = 0.5 * std::sin(2.0 * M_PI * static_cast<double>(t % kPeriod) / kPeriod);
    host.driver.Process(block.in, block.out, 512);
    out.insert(out.end(), block.outLeft.begin(), block.outLeft.end());
  }
  const auto levelDb = [&](std::size_t start, std::size_t periods)
  {
    double sum = 0.0;
    for (std::size_t i = start; i < start + periods * kPeriod; ++i)
      sum += out[i] * out[i];
    return 10.0 * std::log10(sum / static_cast<double>(periods * kPeriod));
  };
  const double settled = levelDb(static_cast<std::size_t>(kRate), 100);
  EXPECT_LT(settled, 20.0 * std::log10(0.5 / std::sqrt(2.0)) - 1.0); // the cut is there
  // From 15 ms (the cut's ring-in, Q 7.3 at 393 Hz) through the first 100 ms, window by window.
  for (std::size_t start = static_cast<std::size_t>(0.015 * kRate); start < static_cast<std::size_t>(0.1 * kRate);
       start += 4 * kPeriod)
    EXPECT_NEAR(levelDb(start, 4), settled, 0.2) << "window from " << start << " samples";
}

// The first stream settings prepare the learner, the meters and the countdown even at the values the object
// was built with (44100 Hz, 512 frames, two channels); later ones only on a change.
TEST(AudioBlock, FirstStreamSettingsPrepareEverythingAtAnyValues)
{
  struct Case
  {
    double rate;
    int blockSize;
    int countdown;
  };
  for (const Case c : {Case{44100, 512, 430}, Case{48000, 512, 468}, Case{96000, 64, 7500}})
  {
    SCOPED_TRACE(c.rate);
    Host host(c.rate, c.blockSize);
    QuilloTarvelProbe& p = host.plugin();
    EXPECT_EQ(p.mSettleCountdown.load(), c.countdown);
    EXPECT_TRUE(p.mInputMeter.hasState());
    EXPECT_TRUE(p.mOutputMeter.hasState());
    EXPECT_EQ(p.mInputMeter.getNumChannels(), 2);

    // The same settings again (deactivate, activate) leave everything as it is.
    p.mSettleCountdown.store(7);
    host.driver.SetActive(false);
    host.driver.SetActive(true);
    EXPECT_EQ(p.mSettleCountdown.load(), 7);
  }
}

TEST(AudioBlock, LogicGetsTheLongestTail)
{
  for (const int host : {kHostUnknown, kHostLogic})
  {
    HostDriver driver(&QuilloTarvelProbe::Create);
    driver.SetHostCode(host);
    driver.SetChannels(2, 2);
    driver.SetupProcessing(48000, 512);
    EXPECT_EQ(driver.GetTailSize(), host == kHostLogic ? 0xFFFFFF : 0);
  }
}

TEST(AudioBlock, ConstantLoudnessMeasuresFromTheFirstStreamSettings)
{
  Host host(44100, 512);
  host.driver.SetParameterPlain(4, 1.0);
  Block block(512);
  long t = 0;
  for (int b = 0; b < 200; ++b)
  {
    for (int i = 0; i < 512; ++i, ++t)
      block.left[i] = block.right[i] = 0.3 * std::sin(2.0 * M_PI * 440.0 * t / 44100.0);
    host.driver.Process(block.in, block.out, 512);
  }
  // Two seconds in, both meters read the same tone, close to each other and far above -100 (no state).
  const double in = host.plugin().mInputMeter.getLastLoudness();
  const double out = host.plugin().mOutputMeter.getLastLoudness();
  EXPECT_GT(in, -30.0);
  EXPECT_NEAR(in, out, 0.5);
}

// The meters' buffers are sized with the stream settings: a host that switches "Constant loudness" on in the
// middle of a stream gets no allocation in the audio block for it.
TEST(AudioBlock, ConstantLoudnessSwitchedOnMidStreamAllocatesNothing)
{
  for (const int blockSize : {64, 4096})
  {
    SCOPED_TRACE(blockSize);
    Host host(48000, blockSize);
    host.plugin().StopLearning();
    Block block(blockSize);
    for (int i = 0; i < blockSize; ++i)
      block.left[i] = block.right[i] = 0.25 * std::sin(0.05 * i);
    host.driver.Process(block.in, block.out, blockSize);
    host.driver.SetParameterPlain(4, 1.0);
    AllocationCounter counter;
    host.driver.Process(block.in, block.out, blockSize);
    EXPECT_EQ(counter.allocations(), 0u);
  }
}

// A host rate with a fraction is used in whole hertz throughout, so it prepares once like any other: were it
// compared as it comes, every block would re-prepare the bands (which then never reach their settings),
// reset the oversampler, re-arm the settle countdown and report the latency twice.
TEST(AudioBlock, FractionalRatePreparesOnceAtItsWholeHertz)
{
  Host host(44100.5, 256);
  Block block(256);
  host.driver.Process(block.in, block.out, 256);
  const int reports = host.recorder.latencyReports.load();
  host.plugin().mSettleCountdown.store(-1);
  for (int b = 0; b < 5; ++b)
    host.driver.Process(block.in, block.out, 256);
  EXPECT_EQ(host.plugin().mSettleCountdown.load(), -1) << "re-armed";
  EXPECT_FALSE(host.plugin().mReinitPending.load());
  EXPECT_EQ(host.recorder.latencyReports.load(), reports);
  EXPECT_EQ(host.plugin().mStreamSampleRate.load(), 44100);
  EXPECT_EQ(host.recorder.latency.load(), 5);
  // A new fraction of the same whole rate changes nothing the plug-in uses; a new whole rate prepares again.
  host.driver.SetupProcessing(44100.25, 256);
  host.driver.Process(block.in, block.out, 256);
  EXPECT_EQ(host.recorder.latencyReports.load(), reports);
  host.driver.SetupProcessing(44101.5, 256);
  host.driver.Process(block.in, block.out, 256);
  EXPECT_EQ(host.plugin().mStreamSampleRate.load(), 44101);
  EXPECT_GT(host.recorder.latencyReports.load(), reports);
}

TEST(AudioBlock, HistoriesKeepTheNewestChannelMeans)
{
  struct Case
  {
    int frames;
  };
  for (const Case c : {Case{3}, Case{8192}, Case{10000}})
  {
    SCOPED_TRACE(c.frames);
    Host host(96000, c.frames);
    // With the tilt and 800 Hz bands off the chain passes the input unchanged at this rate.
    host.plugin().mBands[34]->setEnabled(false);
    host.plugin().mBands[35]->setEnabled(false);
    Block block(c.frames);
    for (int i = 0; i < c.frames; ++i)
    {
      block.left[i] = i;
      block.right[i] = i + 1.0;
    }
    host.driver.Process(block.in, block.out, c.frames);
    const std::vector<double> in =
        QuilloTarvelProbe::InOrder(host.plugin().mInputHistory, host.plugin().mInputHistoryPos);
    const std::vector<double> out =
        QuilloTarvelProbe::InOrder(host.plugin().mOutputHistory, host.plugin().mOutputHistoryPos);
    ASSERT_EQ(in.size(), 8192u);
    // Newest last: the means of the block's last min(n, 8192) frames, zeros before them.
    for (int k = 0; k < 8192; ++k)
    {
      const int frame = c.frames - 8192 + k;
      const double expected = frame < 0 ? 0.0 : frame + 0.5;
      ASSERT_EQ(in[k], expected) << k;
      ASSERT_EQ(out[k], expected) << k;
    }
  }
}

TEST(AudioBlock, ConstantLoudnessScalesByTheLimitedDifference)
{
  struct Case
  {
    const char* what;
    double inputMeterAmplitude;  // pre-fed for 3 s; 0: nothing
    double outputMeterAmplitude; // pre-fed for 3 s
    double blockAmplitude;
    double factor; // output / input of the block
  };
  const Case cases[] = {
      {"output far quieter: +12 dB at most", 0.5, 0.005, 0.5, 3.9810717055349722},
      {"input near silence: -12 dB at most", 0.0, 0.5, 1e-5, 0.25118864315095796},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    ConstantLoudnessHost host;
    if (c.inputMeterAmplitude > 0.0)
      FeedMeter(host.plugin().mInputMeter, 96000, c.inputMeterAmplitude, 3.0);
    FeedMeter(host.plugin().mOutputMeter, 96000, c.outputMeterAmplitude, 3.0);
    host.PlaySine(c.blockAmplitude);
    for (int i = 0; i < 64; ++i)
      ASSERT_NEAR(host.block.outLeft[i] / host.block.left[i], c.factor, 1e-9) << i;
  }

  // Off, or silence on both sides: the output keeps its level and stays finite.
  ConstantLoudnessHost host;
  for (double v : host.block.outLeft)
    EXPECT_EQ(v, 0.0);
  host.driver.SetParameterPlain(4, 0.0);
  for (int i = 0; i < 64; ++i)
    host.block.left[i] = 0.25;
  host.driver.Process(host.block.in, host.block.out, 64);
  EXPECT_DOUBLE_EQ(host.block.outLeft[10], 0.25);
}

// Within the limits the factor comes from both meters' short-term loudness with this block fed in: the same
// values a fresh read of each meter gives after the block.
TEST(AudioBlock, ConstantLoudnessScalesByTheReadingsOfThisBlock)
{
  ConstantLoudnessHost host;
  QuilloTarvelProbe& p = host.plugin();
  FeedMeter(p.mInputMeter, 96000, 0.5, 3.0);
  FeedMeter(p.mOutputMeter, 96000, 0.2, 3.0);
  host.PlaySine(0.9);

  const double difference = p.mInputMeter.getLoudness() - p.mOutputMeter.getLoudness();
  ASSERT_GT(difference, 6.0);
  ASSERT_LT(difference, 12.0);
  const double factor = std::exp(difference * 0.1151292546497);
  for (int i = 0; i < 64; ++i)
    ASSERT_NEAR(host.block.outLeft[i] / host.block.left[i], factor, 1e-12) << i;
}

TEST(AudioBlock, SpectraAreTakenEvery2048SamplesCountedFromZero)
{
  struct Case
  {
    int frames;
    int every; // a spectrum every this many blocks
  };
  for (const Case c : {Case{512, 4}, Case{1000, 3}, Case{2048, 1}, Case{4096, 1}})
  {
    SCOPED_TRACE(c.frames);
    Host host(44100, c.frames);
    Block block(c.frames);
    for (int b = 1; b <= 12; ++b)
    {
      host.driver.Process(block.in, block.out, c.frames);
      EXPECT_EQ(host.plugin().mSamplesSinceSpectrum == 0, b % c.every == 0) << "block " << b;
    }
  }
}

TEST(AudioBlock, SpectraReadAmplitudesOnTheirBins)
{
  struct Case
  {
    const char* what;
    double (*sample)(int i);
    int bin;
    double expected;
  };
  const Case cases[] = {
      {"silence", [](int) { return 0.0; }, 0, 0.0},
      {"silence", [](int) { return 0.0; }, 100, 0.0},
      {"constant 1.0", [](int) { return 1.0; }, 0, 1.99976},
      {"unit sine on bin 100", [](int i) { return std::sin(2.0 * M_PI * 100.0 * i / 8192.0); }, 100, 0.99988},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    QuilloTarvelProbe p;
    std::vector<double> means(8192);
    for (int i = 0; i < 8192; ++i)
      means[static_cast<std::size_t>(i)] = c.sample(i);
    p.FillMeans(means, means);
    p.SetEditorReadsSpectra(true);
    p.mSamplesSinceSpectrum = 2050;
    p.UpdateSpectra();
    EXPECT_NEAR(p.mInputSpectrum[c.bin], c.expected, 5e-5);
    EXPECT_NEAR(p.mOutputSpectrum[c.bin], c.expected, 5e-5);
    EXPECT_EQ(p.mEditorInputSpectrum[c.bin], p.mInputSpectrum[c.bin]);
    EXPECT_EQ(p.mEditorOutputSpectrum[c.bin], p.mOutputSpectrum[c.bin]);
    EXPECT_EQ(p.mSamplesSinceSpectrum, 0);
  }
}

namespace
{
// Plays 16 blocks of 512 frames in T (two histories' worth, the last block taking the spectra) of the stress
// run's denormal-range signal, or of silence, and returns every output sample.
template <typename T> std::vector<double> Play(Host& host, bool denormals)
{
  std::vector<T> l(512), r(512), ol(512), orr(512);
  if (denormals)
    for (int i = 0; i < 512; ++i)
    {
      // The same on both channels: the histories hold the channels' mean.
      l[i] = r[i] = i % 2 == 0 ? std::numeric_limits<T>::denorm_min() * 3 : -std::numeric_limits<T>::min() / 4;
    }
  const T* in[2] = {l.data(), r.data()};
  T* out[2] = {ol.data(), orr.data()};
  std::vector<double> played;
  for (int b = 0; b < 16; ++b)
  {
    host.driver.Process(in, out, 512);
    played.insert(played.end(), ol.begin(), ol.end());
    played.insert(played.end(), orr.begin(), orr.end());
  }
  return played;
}
} // namespace

// Near-silence in a host's 64-bit or 32-bit buffers, down in each format's denormal range, with the host not
// flushing denormals itself: the block reads it as silence. The output, the histories and the spectra are
// silence's, or differ from them by no more than the input's own size (single precision's denormals are
// normal numbers in the block's 64 bits).
TEST(AudioBlock, DenormalInputIsTakenAsSilence)
{
  if (FloatingPointMode::kFlushDenormals == 0)
    GTEST_SKIP() << "no known floating-point control word on this processor";
  const FloatingPointMode::Word callers = FloatingPointMode::get();
  FloatingPointMode::set(callers & ~FloatingPointMode::kFlushDenormals);
  struct Case
  {
    const char* what;
    std::vector<double> (*play)(Host&, bool denormals);
    double tolerance;
  };
  const Case cases[] = {
      {"64-bit host", &Play<double>, 0.0},
      {"32-bit host", &Play<float>, std::numeric_limits<float>::min()},
  };
  const auto expectNear = [](const std::vector<double>& a, const std::vector<double>& b, double tolerance)
  {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
    {
      ASSERT_TRUE(std::isfinite(a[i])) << i;
      ASSERT_NEAR(a[i], b[i], tolerance) << i;
    }
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    Host silent(44100, 512), denormal(44100, 512);
    QuilloTarvelProbe &s = silent.plugin(), &d = denormal.plugin();
    expectNear(c.play(denormal, true), c.play(silent, false), c.tolerance);
    expectNear(d.mInputHistory, s.mInputHistory, c.tolerance);
    expectNear(d.mOutputHistory, s.mOutputHistory, c.tolerance);
    ASSERT_EQ(d.mSamplesSinceSpectrum, 0);
    EXPECT_EQ(d.mInputSpectrum, s.mInputSpectrum);
    EXPECT_EQ(d.mOutputSpectrum, s.mOutputSpectrum);
  }
  FloatingPointMode::set(callers);
}

// The block runs with denormals flushed, its learning included, and gives the host back the floating-point
// mode it came with (the exception flags that MXCSR also holds are status, not mode: any inexact operation
// sets one).
TEST(AudioBlock, BlockFlushesDenormalsAndKeepsTheHostsFloatingPointMode)
{
  if (FloatingPointMode::kFlushDenormals == 0)
    GTEST_SKIP() << "no known floating-point control word on this processor";
  const FloatingPointMode::Word callers = FloatingPointMode::get();
  const auto modeOf = [](FloatingPointMode::Word word) { return word & ~FloatingPointMode::kExceptionFlags; };
  // Without the caller's sticky exception flags, which earlier work may or may not have raised.
  const FloatingPointMode::Word plain = modeOf(callers) & ~FloatingPointMode::kFlushDenormals;
  for (const FloatingPointMode::Word mode : {plain, plain | FloatingPointMode::kFlushDenormals})
  {
    SCOPED_TRACE(mode);
    FloatingPointMode::set(mode);
    Host host(44100, 2048);
    QuilloTarvelProbe& p = host.plugin();
    // In the balance phase, whose recording meets the hook in every block.
    p.mLearnHarmonics.store(false);
    std::vector<FloatingPointMode::Word> whileLearning;
    whileLearning.reserve(8);
    p.mLearner->setLearnHook([&](BalanceLearner::LearnPoint) { whileLearning.push_back(FloatingPointMode::get()); });
    Block block(2048);
    for (int i = 0; i < 2048; ++i)
      block.left[i] = block.right[i] = 0.25 * std::sin(0.05 * i);
    for (int b = 0; b < 2; ++b)
    {
      host.driver.Process(block.in, block.out, 2048);
      EXPECT_EQ(modeOf(FloatingPointMode::get()), mode);
    }
    EXPECT_EQ(p.mSamplesSinceSpectrum, 0);
    ASSERT_FALSE(whileLearning.empty());
    for (const FloatingPointMode::Word inside : whileLearning)
      EXPECT_EQ(modeOf(inside), mode | FloatingPointMode::kFlushDenormals);
    p.mLearner->setLearnHook(nullptr);
  }
  FloatingPointMode::set(callers);
}
