#include "learning/BalanceLearner.h"

#include "learning/BalanceAnalysis.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/BlockingCallCounter.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <numbers>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#endif

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace
{
constexpr int64_t kSecond = 1'000'000'000;

// Consecutive blocks of a sine on every channel.
class SineSource
{
public:
  SineSource(int channels, double levelDbfs, double frequency, int rate)
      : mChannels(static_cast<std::size_t>(channels)), mAmplitude(std::pow(10.0, levelDbfs / 20.0)),
        mStep(2.0 * std::numbers::pi * frequency / rate)
  {
  }
  double* const* next(int frames)
  {
    mPointers.clear();
    for (auto& channel : mChannels)
    {
      channel.resize(static_cast<std::size_t>(frames));
      mPointers.push_back(channel.data());
    }
    for (int i = 0; i < frames; ++i, ++mIndex)
      for (auto& channel : mChannels)
        channel[static_cast<std::size_t>(i)] = mAmplitude * std::sin(mStep * static_cast<double>(mIndex));
    return mPointers.data();
  }
  void setLevel(double levelDbfs) { mAmplitude = std::pow(10.0, levelDbfs / 20.0); }

private:
  std::vector<std::vector<double>> mChannels;
  std::vector<double*> mPointers;
  double mAmplitude;
  double mStep;
  long mIndex = 0;
};

std::vector<std::vector<double>> sineRecording(int channels, double levelDbfs, double frequency, int rate,
                                               double seconds)
{
  const double amplitude = std::pow(10.0, levelDbfs / 20.0);
  std::vector<double> channel(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < channel.size(); ++i)
    channel[i] = amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate);
  return std::vector<std::vector<double>>(static_cast<std::size_t>(channels), channel);
}

bool waitUntilDone(BalanceLearner& learner)
{
  for (int i = 0; i < 60000 && learner.isLearning(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return !learner.isLearning();
}

// A learner set up like the plug-in's, on a scripted clock (reading 0 is the worker's start of a run),
// which remembers the block that handed the run over.
struct ClockedLearner
{
  explicit ClockedLearner(int rate = 48000, int channels = 2)
  {
    learner.setWholeUnitRounding(true);
    learner.setSampleRate(rate);
    learner.setNumChannels(channels);
    learner.setClock([this] { return reading(calls.fetch_add(1)); });
    learner.setLearnHook(
        [this](BalanceLearner::LearnPoint point)
        {
          if (point == BalanceLearner::LearnPoint::HandOver && startedAtBlock < 0)
            startedAtBlock = currentBlock;
        });
  }
  std::function<int64_t(int)> reading = [](int) { return int64_t{0}; };
  std::atomic<int> calls{0};
  int currentBlock = -1;
  std::atomic<int> startedAtBlock{-1};
  BalanceLearner learner;
};
} // namespace

TEST(BalanceLearner, SettleLoudnessRoundsToWholeUnitsOrTenths)
{
  struct Case
  {
    double a, b;
    bool wholeUnits, same;
  };
  const Case cases[] = {
      {-18.4, -17.6, true, true},     {-18.4, -18.6, true, false}, {-18.44, -18.36, false, true},
      {-18.44, -18.46, false, false}, {-70.0, -70.0, true, true},  {-0.4, 0.0, true, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(BalanceLearner::settleLoudness(c.a, c.wholeUnits) == BalanceLearner::settleLoudness(c.b, c.wholeUnits),
              c.same)
        << c.a << " vs " << c.b << (c.wholeUnits ? " whole units" : " tenths");
  EXPECT_EQ(BalanceLearner::settleLoudness(-18.5, true), -19.0); // halves away from zero
}

// The run starts on the block that brings the countdown of 2 x rate samples, counted from the block after
// the last change of the rounded loudness, to 0 or below.
TEST(BalanceLearner, WorkerStartsAfterTwoSecondsOfSettledLoudness)
{
  for (int blockSize : {512, 1000})
  {
    ClockedLearner t(48000);
    SineSource source(2, -20.0, 1000.0, 48000);
    int lastChange = -1;
    for (int block = 0; block < 2000 && t.startedAtBlock < 0; ++block)
    {
      t.currentBlock = block;
      t.learner.learn(source.next(blockSize), blockSize);
      if (t.startedAtBlock < 0 && t.learner.getStage() == LearnStage::Recording)
        lastChange = block;
    }
    ASSERT_GE(lastChange, 0);
    const int blocksToZero = (96000 + blockSize - 1) / blockSize;
    EXPECT_EQ(t.startedAtBlock, lastChange + blocksToZero) << blockSize;
    ASSERT_TRUE(waitUntilDone(t.learner));
    EXPECT_EQ(t.learner.getStage(), LearnStage::Finished);
  }
}

TEST(BalanceLearner, SilentAndEmptyBlocksAreNotRecordedAndLeaveTheCountdown)
{
  const int blockSize = 512;
  auto runWith = [&](bool insertSilence)
  {
    ClockedLearner t(48000);
    SineSource source(2, -20.0, 1000.0, 48000);
    std::vector<double> quiet(blockSize, 1e-5), other(blockSize, 0.0);
    double* silent[] = {quiet.data(), other.data()};
    int recordedBlocks = 0;
    for (int block = 0; block < 2000 && t.startedAtBlock < 0; ++block)
    {
      if (insertSilence && block % 50 == 49)
      {
        const auto before = t.learner.getRecordedFrames();
        t.learner.learn(silent, blockSize);
        EXPECT_EQ(t.learner.getStage(), LearnStage::Idle);
        t.learner.learn(silent, 0);
        EXPECT_EQ(t.learner.getStage(), LearnStage::Idle);
        EXPECT_EQ(t.learner.getRecordedFrames(), before);
        continue;
      }
      t.currentBlock = recordedBlocks++;
      t.learner.learn(source.next(blockSize), blockSize);
    }
    waitUntilDone(t.learner);
    return t.startedAtBlock.load();
  };
  // Silent blocks do not count toward the two seconds, nor do they restart them.
  EXPECT_EQ(runWith(true), runWith(false));
}

// A null block's line is printed by the worker (the audio thread makes no system call), by the time the
// learner is destroyed at the latest.
TEST(BalanceLearner, NullAndNonFiniteBlocksAreDropped)
{
  std::vector<double> left(512, 0.5), right(512, 0.5);
  right[7] = std::nan("");
  CaptureStderr();
  {
    BalanceLearner learner;
    learner.learn(nullptr, 512);
    double* oneMissing[] = {left.data(), nullptr};
    learner.learn(oneMissing, 512);
    double* withNaN[] = {left.data(), right.data()};
    learner.learn(withNaN, 512);
    EXPECT_EQ(learner.getRecordedFrames(), 0);
  }
  EXPECT_EQ(GetCapturedStderr(), "ERROR: audioData is null in learn()\nERROR: audioData is null in learn()\n");
}

TEST(BalanceLearner, FullRecordingIsAnalysedWithOneWarning)
{
  ClockedLearner t(48000);
  t.learner.setMaxRecordedSamples(48000); // one second: the loudness cannot have settled
  SineSource source(2, -20.0, 1000.0, 48000);
  CaptureStdout();
  for (int block = 0; block < 200; ++block)
  {
    t.currentBlock = block;
    t.learner.learn(source.next(512), 512);
  }
  ASSERT_TRUE(waitUntilDone(t.learner));
  const std::string out = GetCapturedStdout();
  const std::string warning = "WARNING: Learning buffer full, processing with current data\n";
  ASSERT_NE(out.find(warning), std::string::npos);
  EXPECT_EQ(out.find(warning, out.find(warning) + 1), std::string::npos);
  EXPECT_EQ(t.learner.getRecordedFrames(), 94 * 512); // the first count above 48000; the next block starts
  EXPECT_EQ(t.startedAtBlock, 94);
  EXPECT_EQ(t.learner.getStage(), LearnStage::Finished);
}

TEST(BalanceLearner, ResetDuringSettlingRestartsTheRecording)
{
  ClockedLearner t(48000);
  SineSource source(2, -20.0, 1000.0, 48000);
  for (int block = 0; block < 120; ++block)
    t.learner.learn(source.next(512), 512);
  ASSERT_EQ(t.learner.getStage(), LearnStage::Settling);

  t.learner.reset();
  EXPECT_EQ(t.learner.getStage(), LearnStage::Idle);
  EXPECT_EQ(t.learner.getRecordedFrames(), 0);
  EXPECT_TRUE(t.learner.isLearning());

  t.learner.learn(source.next(512), 512); // a fresh meter reads -70, never the 0 left by reset
  EXPECT_EQ(t.learner.getStage(), LearnStage::Recording);
  EXPECT_EQ(t.learner.getRecordedFrames(), 512);
}

TEST(BalanceLearner, ChannelCountChangeBetweenBlocksStartsAFreshRecording)
{
  BalanceLearner learner;
  SineSource stereo(2, -20.0, 1000.0, 44100), mono(1, -20.0, 1000.0, 44100);
  for (int block = 0; block < 50; ++block) // past the first 400 ms measuring block
    learner.learn(stereo.next(512), 512);
  EXPECT_EQ(learner.getRecordedFrames(), 50 * 512);
  learner.setNumChannels(1);
  learner.learn(mono.next(256), 256);
  EXPECT_EQ(learner.getRecordedFrames(), 256);
  // A fresh meter: the loudness reads -70 again, a change that restarts the settle test.
  EXPECT_EQ(learner.getStage(), LearnStage::Recording);
}

TEST(BalanceLearner, GettersAndSettersOfTheResults)
{
  BalanceLearner learner;
  struct Band
  {
    int32_t type;
    double frequency, q;
  };
  const Band standard[] = {{6, 200, 0.7},  {4, 400, 0.5},  {4, 800, 0.5}, {4, 1600, 0.5},
                           {4, 3200, 0.5}, {8, 6400, 0.7}, {4, 0, 0.0},   {4, 0, 0.0}}; // bands 6 and 7 do not exist
  for (unsigned band = 0; band < 8; ++band)
  {
    EXPECT_EQ(learner.getBandType(band), standard[band].type) << band;
    EXPECT_EQ(learner.getBandFreq(band), standard[band].frequency) << band;
    EXPECT_EQ(learner.getBandQ(band), standard[band].q) << band;
  }
  EXPECT_EQ(learner.getBandGain(6), 0.0);
  EXPECT_EQ(learner.getBandGain(-1), 0.0);

  struct HighPass
  {
    double set, expected;
  };
  for (const auto c : {HighPass{30.0, 30.0}, HighPass{-1.0, -1.0}, HighPass{80.9, 80.0}, HighPass{std::nan(""), -1.0},
                       HighPass{0.0, 0.0}, HighPass{1e12, 1e6}})
  {
    learner.setHighPassFreq(c.set);
    EXPECT_EQ(learner.getHighPassFreq(), c.expected) << c.set;
  }
}

TEST(BalanceLearner, SetBandGainStopsARecordingInProgress)
{
  BalanceLearner learner;
  SineSource source(2, -20.0, 1000.0, 44100);
  for (int block = 0; block < 10; ++block)
    learner.learn(source.next(512), 512);
  ASSERT_TRUE(learner.isLearning());

  learner.setBandGain(2, 3.5);
  EXPECT_EQ(learner.getStage(), LearnStage::Finished);
  EXPECT_FALSE(learner.isLearning());
  EXPECT_EQ(learner.getBandGain(2), 3.5);
  learner.learn(source.next(512), 512);
  EXPECT_EQ(learner.getRecordedFrames(), 10 * 512);

  learner.setBandGain(9, 1.0); // no such band: ignored
  learner.setBandGain(1, std::nan(""));
  EXPECT_EQ(learner.getBandGain(1), 0.0);

  learner.reset();
  EXPECT_TRUE(learner.isLearning());
  EXPECT_EQ(learner.getBandGain(2), 0.0);
}

// A state saved before learning finished: the restored result stays in place while the learner records again, and
// the run that follows measures from 0 dB, as a new learner's does, and replaces it.
TEST(BalanceLearner, ResumeRecordingKeepsTheRestoredResultUntilARunReplacesIt)
{
  BalanceLearner resumed;
  SineSource source(2, -20.0, 1000.0, 48000);
  for (int block = 0; block < 10; ++block)
    resumed.learn(source.next(512), 512);
  resumed.setBandGain(2, 12.0);
  resumed.setHighPassFreq(80.0);
  ASSERT_FALSE(resumed.isLearning());

  resumed.resumeRecording();
  EXPECT_TRUE(resumed.isLearning());
  EXPECT_EQ(resumed.getStage(), LearnStage::Idle);
  EXPECT_EQ(resumed.getRecordedFrames(), 0);
  EXPECT_EQ(resumed.getBandGain(2), 12.0);
  EXPECT_EQ(resumed.getHighPassFreq(), 80.0);

  // Six tones, one in each band, so that a band's correction reaches its neighbours' measurements.
  std::vector<double> tones(2 * 48000);
  for (std::size_t i = 0; i < tones.size(); ++i)
    for (const double hz : {200.0, 400.0, 800.0, 1600.0, 3200.0, 6400.0})
      tones[i] += 0.03 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / 48000.0);
  BalanceLearner fresh;
  for (BalanceLearner* learner : {&resumed, &fresh})
  {
    learner->setSampleRate(48000);
    ASSERT_TRUE(learner->loadRecording({tones, tones}));
    ASSERT_TRUE(learner->startRun());
    learner->waitForRun();
    ASSERT_EQ(learner->getStage(), LearnStage::Finished);
  }
  for (int band = 0; band < 6; ++band)
    EXPECT_EQ(resumed.getBandGain(band), fresh.getBandGain(band)) << "band " << band;
  EXPECT_NE(fresh.getBandGain(2), 0.0);
}

TEST(BalanceLearner, AssignDataToPtrReportsNullAndEmptyChannels)
{
  BalanceLearner learner;
  struct Case
  {
    bool null;
    std::vector<std::vector<double>> data;
    std::string expected;
  };
  const Case cases[] = {
      {true, {}, "ERROR: assignDataToPtr called with null or empty data\n"},
      {false, {}, "ERROR: assignDataToPtr called with null or empty data\n"},
      {false, {{1.0}, {}, {2.0}}, "WARNING: Channel 1 is empty or out of bounds\n"},
      {false, {{1.0}, {2.0}}, ""},
  };
  for (auto c : cases)
  {
    CaptureStderr();
    learner.assignDataToPtr(c.null ? nullptr : &c.data);
    EXPECT_EQ(GetCapturedStderr(), c.expected);
  }
}

TEST(BalanceLearner, ProcessEQPassesTheSignalAtZeroGainsAndLimitsCorrections)
{
  BalanceLearner flat, limited, atTwelve;
  for (auto* learner : {&flat, &limited, &atTwelve})
    learner->setHighPassFreq(-1.0);
  limited.setBandGain(3, 20.0);
  atTwelve.setBandGain(3, 12.0);
  auto a = sineRecording(2, -6.0, 1600.0, 44100, 0.2), b = a, c = a;
  const auto input = a;
  auto run = [](BalanceLearner& learner, std::vector<std::vector<double>>& x)
  {
    double* p[] = {x[0].data(), x[1].data()};
    learner.processEQ(p, static_cast<int32_t>(x[0].size()));
  };
  run(flat, a);
  run(limited, b);
  run(atTwelve, c);
  for (std::size_t i = 0; i < a[0].size(); ++i)
    ASSERT_NEAR(a[0][i], input[0][i], 1e-9);
  EXPECT_EQ(b, c);
}

TEST(BalanceAnalysis, SpectrumSizeAndWholeNumberBinWidth)
{
  struct Case
  {
    int32_t rate, n, width;
  };
  for (const auto c : {Case{44100, 4096, 10}, Case{48000, 4096, 11}, Case{88200, 8192, 10}, Case{96000, 8192, 11},
                       Case{176400, 16384, 10}, Case{192000, 16384, 11}})
  {
    EXPECT_EQ(BalanceAnalysis::spectrumSize(c.rate), c.n) << c.rate;
    EXPECT_EQ(BalanceAnalysis::binWidth(c.rate), c.width) << c.rate;
  }
}

TEST(BalanceAnalysis, StartBandIsTheNearestCentreTheLowerOnATie)
{
  const std::array<double, 6> centres{200, 400, 800, 1600, 3200, 6400};
  struct Case
  {
    double dominant;
    int band;
  };
  for (const auto c :
       {Case{0, 0}, Case{300, 0}, Case{600, 1}, Case{1000, 2}, Case{1200, 2}, Case{5000, 5}, Case{20000, 5}})
    EXPECT_EQ(BalanceAnalysis::startBand(c.dominant, centres), c.band) << c.dominant;
}

TEST(BalanceAnalysis, CorrectionGainRules)
{
  struct Case
  {
    const char* name;
    double target, level;
    bool start;
    double reference, expected;
  };
  const Case cases[] = {
      {"start band at the meter's floor: +12, not +43", -27.0, -70.0, true, -100.0, 12.0},
      {"start band at -20 against -33: -12, not -13", -33.0, -20.0, true, -100.0, -12.0},
      {"start band within the limit", -33.0, -30.0, true, -100.0, -3.0},
      {"exactly 10 LU below the start band: 0", -34.0, -40.0, false, -30.0, 0.0},
      {"just less than 10 LU below: corrected", -34.0, -39.99, false, -30.0, 5.99},
      {"louder than the start band: corrected and limited", -34.0, -10.0, false, -30.0, -12.0},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(BalanceAnalysis::correctionGain(c.target, c.level, c.start, c.reference, 12.0), c.expected, 1e-12)
        << c.name;
}

TEST(BalanceAnalysis, HannWindowTakesItsCosineInSinglePrecision)
{
  EXPECT_EQ(BalanceAnalysis::hannWindow(0, 4096), 0.0);
  EXPECT_EQ(BalanceAnalysis::hannWindow(4095, 4096),
            0.5 * (1.0 - static_cast<double>(std::cos(static_cast<float>(2.0 * std::numbers::pi)))));
  const double k = 1000.0, n = 4096.0;
  EXPECT_EQ(BalanceAnalysis::hannWindow(1000, 4096),
            0.5 * (1.0 - static_cast<double>(std::cos(static_cast<float>(2.0 * std::numbers::pi * k / (n - 1))))));
}

// Whole runs on prepared recordings (loadRecording + startRun), as learn would hand them over.
class BalanceRun : public testing::Test
{
protected:
  void run(int rate, std::vector<std::vector<double>> recording)
  {
    learner.setSampleRate(rate);
    learner.setNumChannels(static_cast<int32_t>(recording.size()));
    ASSERT_TRUE(learner.loadRecording(std::move(recording)));
    CaptureStdout();
    ASSERT_TRUE(learner.startRun());
    ASSERT_TRUE(waitUntilDone(learner));
    out = GetCapturedStdout();
  }
  BalanceLearner learner;
  std::string out;
};

TEST_F(BalanceRun, MeasuresSixBandsStartingNearTheDominantFrequency)
{
  // A 1 kHz tone reads 930 Hz at 44.1 kHz (bin 93 of 10 Hz): band 2 (800 Hz) is measured first.
  run(44100, sineRecording(2, -20.0, 1000.0, 44100, 5.0));
  EXPECT_EQ(learner.getStage(), LearnStage::Finished);
  EXPECT_EQ(learner.getDominantFrequency(), 930.0);
  EXPECT_EQ(learner.getReferenceLevel(), learner.getMeasuredLevel(2));
  EXPECT_EQ(learner.getHighPassFreq(),
            std::fmod(learner.getHighPassFreq(), 10.0) == 0.0 ? learner.getHighPassFreq() : -2);
  for (int band = 0; band < 6; ++band)
  {
    EXPECT_NE(learner.getMeasuredLevel(band), -48.0) << band;
    EXPECT_LE(std::fabs(learner.getBandGain(band)), 12.0) << band;
    EXPECT_EQ(learner.getBandType(static_cast<unsigned>(band)), band == 0 ? 6 : band == 5 ? 8 : 4);
  }
  // The band of the tone is measured loud and cut toward its target; a far band is too quiet to correct.
  EXPECT_LT(learner.getBandGain(2), 0.0);
  EXPECT_EQ(learner.getBandGain(5), 0.0);
  std::size_t prepares = 0;
  for (auto at = out.find("Prepare EQ\ndone\nEvaluate band level\ndone\n"); at != std::string::npos;
       at = out.find("Prepare EQ\ndone\nEvaluate band level\ndone\n", at + 1))
    ++prepares;
  EXPECT_EQ(prepares, 6u);
  EXPECT_EQ(out.find("Learning cancelled"), std::string::npos);
  EXPECT_FALSE(learner.isLearning());
}

TEST_F(BalanceRun, NormalisationAimsAtTheLoudestIntegratedReading)
{
  // Integrated loudness rises to about -14 LUFS, then falls toward -17 with the quieter second half.
  auto recording = sineRecording(2, -14.0, 1000.0, 44100, 10.0);
  const auto quiet = sineRecording(2, -30.0, 1000.0, 44100, 10.0);
  for (std::size_t c = 0; c < 2; ++c)
    recording[c].insert(recording[c].end(), quiet[c].begin(), quiet[c].end());
  run(44100, std::move(recording));
  EXPECT_NEAR(learner.getNormalisationGain(), std::pow(10.0, -10.0 / 20.0), 0.01); // about 0.316
}

TEST_F(BalanceRun, RecordingShorterThanOneChartFrame)
{
  run(44100, sineRecording(2, -20.0, 1000.0, 44100, 4000.0 / 44100.0));
  EXPECT_EQ(learner.getDominantFrequency(), 0.0);
  EXPECT_EQ(learner.getHighPassFreq(), -1.0);
  EXPECT_EQ(learner.getReferenceLevel(), learner.getMeasuredLevel(0)); // start band 0
}

TEST_F(BalanceRun, HighPassDecisionOnWholeNumberBins)
{
  struct Case
  {
    int rate;
    double bin; // the tone sits on the centre of this bin
    double dominant;
    bool highPass;
  };
  const Case cases[] = {{44100, 10, 100.0, false}, {44100, 11, 110.0, true}, {48000, 30, 330.0, true}};
  for (const auto& c : cases)
  {
    BalanceLearner fresh;
    fresh.setSampleRate(c.rate);
    const double frequency = c.bin * c.rate / 4096.0;
    ASSERT_TRUE(fresh.loadRecording(sineRecording(2, -20.0, frequency, c.rate, 2.0)));
    CaptureStdout();
    ASSERT_TRUE(fresh.startRun());
    ASSERT_TRUE(waitUntilDone(fresh));
    GetCapturedStdout();
    EXPECT_EQ(fresh.getDominantFrequency(), c.dominant) << c.rate << " bin " << c.bin;
    const double highPass = fresh.getHighPassFreq();
    const int width = BalanceAnalysis::binWidth(c.rate);
    if (c.highPass)
    {
      EXPECT_GT(highPass, 0.0);
      EXPECT_EQ(std::fmod(highPass, width), 0.0) << highPass;
      EXPECT_LE(highPass, c.dominant);
    }
    else
      EXPECT_EQ(highPass, -1.0);
  }
}

// The time limit stops a run after four bands, which also shows the band order: from the band nearest the
// dominant frequency upward, wrapping to band 0.
TEST(BalanceLearner, TimeLimitStopsTheRunAfterFourBandsInBandOrder)
{
  struct Case
  {
    double dominant; // the tone sits on the centre of bin dominant / 10 at 44.1 kHz
    std::array<bool, 6> measured;
  };
  const Case cases[] = {
      {600.0, {false, true, true, true, true, false}},  // 200 Hz from bands 1 and 2: 1, 2, 3, 4 | 5, 0
      {1000.0, {false, false, true, true, true, true}}, // band 2 first: 2, 3, 4, 5 | 0, 1
  };
  for (const auto& c : cases)
  {
    ClockedLearner t(44100);
    // Reading 0 is the hand-over; readings 1 to 4 precede bands 0 to 3; reading 5 is 30 s after the hand-over.
    t.reading = [](int call) { return call < 5 ? call * kSecond : 30 * kSecond; };
    const double frequency = c.dominant / 10.0 * 44100.0 / 4096.0;
    ASSERT_TRUE(t.learner.loadRecording(sineRecording(2, -20.0, frequency, 44100, 3.0)));
    CaptureStdout();
    ASSERT_TRUE(t.learner.startRun());
    ASSERT_TRUE(waitUntilDone(t.learner));
    EXPECT_NE(GetCapturedStdout().find("Learning cancelled or timed out\n"), std::string::npos);
    EXPECT_EQ(t.learner.getStage(), LearnStage::Finished);
    EXPECT_EQ(t.learner.getDominantFrequency(), c.dominant);
    for (int band = 0; band < 6; ++band)
    {
      EXPECT_EQ(t.learner.getMeasuredLevel(band) != -48.0, c.measured[static_cast<std::size_t>(band)])
          << c.dominant << " Hz, band " << band;
      if (!c.measured[static_cast<std::size_t>(band)])
      {
        EXPECT_EQ(t.learner.getBandGain(band), 0.0);
      }
    }
    // The band measured last is back from its isolating filter.
    const int32_t types[] = {6, 4, 4, 4, 4, 8};
    const double qs[] = {0.7, 0.5, 0.5, 0.5, 0.5, 0.7};
    for (unsigned band = 0; band < 6; ++band)
    {
      EXPECT_EQ(t.learner.getBandType(band), types[band]);
      EXPECT_EQ(t.learner.getBandQ(band), qs[band]);
    }
  }
}

TEST(BalanceLearner, ResetCancelsARunDuringTheSpectrumAnalysis)
{
  BalanceLearner learner;
  learner.setNumChannels(1);
  ASSERT_TRUE(learner.loadRecording(sineRecording(1, -20.0, 1000.0, 44100, 60.0)));
  CaptureStdout();
  ASSERT_TRUE(learner.startRun());
  while (learner.getStage() != LearnStage::Analysing)
    std::this_thread::yield();
  learner.reset(); // waits for the analysis, which then stops before the first band
  const std::string out = GetCapturedStdout();
  EXPECT_NE(out.find("Learning cancelled or timed out\n"), std::string::npos);
  EXPECT_EQ(out.find("Prepare EQ"), std::string::npos);
  EXPECT_EQ(learner.getStage(), LearnStage::Idle);
  EXPECT_TRUE(learner.isLearning());
  for (int band = 0; band < 6; ++band)
    EXPECT_EQ(learner.getBandGain(band), 0.0);
}

TEST(BalanceLearner, DestructionDuringAMeasurementCancelsAndJoins)
{
  std::atomic<bool> measuring{false}, destroying{false};
  auto learner = std::make_unique<BalanceLearner>();
  learner->setClock(
      [&, calls = 0]() mutable
      {
        // Reading 2 precedes the second band: the first has been measured.
        if (++calls == 2)
        {
          measuring = true;
          while (!destroying)
            std::this_thread::yield();
        }
        return int64_t{0};
      });
  ASSERT_TRUE(learner->loadRecording(sineRecording(2, -20.0, 1000.0, 44100, 20.0)));
  CaptureStdout();
  ASSERT_TRUE(learner->startRun());
  while (!measuring)
    std::this_thread::yield();
  destroying = true;
  learner.reset(); // sets the cancel, waits for the worker to stop after the band in progress
  const std::string out = GetCapturedStdout();
  EXPECT_NE(out.find("Learning cancelled or timed out\n"), std::string::npos);
}

// The worker never filters more channels than its recording holds: a change of the channel count during a
// run is held back until the run has ended.
TEST(BalanceLearner, StreamChangesDuringARunWaitForItsEnd)
{
  auto measure = [](bool changeDuringRun)
  {
    BalanceLearner learner;
    learner.setNumChannels(1);
    learner.setClock(
        [&learner, changeDuringRun, calls = 0]() mutable
        {
          if (++calls == 2 && changeDuringRun) // on the worker, before the first band
          {
            learner.setNumChannels(2);
            learner.setSampleRate(96000);
          }
          return int64_t{0};
        });
    EXPECT_TRUE(learner.loadRecording(sineRecording(1, -20.0, 1000.0, 44100, 3.0)));
    CaptureStdout();
    EXPECT_TRUE(learner.startRun());
    EXPECT_TRUE(waitUntilDone(learner));
    GetCapturedStdout();
    std::array<double, 6> levels{};
    for (int band = 0; band < 6; ++band)
      levels[static_cast<std::size_t>(band)] = learner.getMeasuredLevel(band);
    if (changeDuringRun)
    {
      learner.reset();
      SineSource stereo(2, -20.0, 1000.0, 96000);
      learner.learn(stereo.next(512), 512); // the new count took effect once the run ended
      EXPECT_EQ(learner.getRecordedFrames(), 512);
    }
    return levels;
  };
  EXPECT_EQ(measure(true), measure(false));
}

// The audio thread records and reads the gains every block, the worker analyses, and an editor-like
// thread reads the results and finally restarts learning, all at once.
TEST(BalanceLearnerConcurrency, AudioWorkerAndReaderThreads)
{
  BalanceLearner learner;
  learner.setWholeUnitRounding(true);
  learner.setSampleRate(48000);
  std::atomic<bool> stop{false};
  std::atomic<int> finishedRuns{0};

  std::thread audio(
      [&]
      {
        SineSource source(2, -20.0, 1000.0, 48000);
        double sum = 0.0;
        while (!stop)
        {
          if (learner.isLearning())
            learner.learn(source.next(512), 512);
          for (int band = 0; band < 6; ++band)
            sum += learner.getBandGain(band);
          if (learner.getStage() == LearnStage::Finished && !learner.isLearning())
            sum += learner.getHighPassFreq() + learner.getBandFreq(2) + learner.getBandQ(0);
          std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        EXPECT_TRUE(std::isfinite(sum));
      });
  std::thread reader(
      [&]
      {
        while (!stop)
        {
          for (unsigned band = 0; band < 6; ++band)
          {
            EXPECT_GE(learner.getBandType(band), 0);
            learner.getBandGain(static_cast<int>(band));
          }
          learner.getHighPassFreq();
          learner.getMeasuredLevel(1);
          std::this_thread::yield();
        }
      });

  CaptureStdout();
  for (int run = 0; run < 2; ++run)
  {
    for (int i = 0; i < 30000; ++i)
    {
      if (learner.getStage() == LearnStage::Finished && !learner.isLearning())
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (learner.getStage() == LearnStage::Finished)
      ++finishedRuns;
    learner.reset(); // the editor's restart, while the audio thread keeps calling learn
  }
  stop = true;
  audio.join();
  reader.join();
  GetCapturedStdout();
  EXPECT_EQ(finishedRuns, 2);
}

// The host restores a state (setBandGain, setHighPassFreq) while the worker measures: the worker's set-up
// before each band reads the gains that the restore writes.
TEST(BalanceLearnerConcurrency, StateRestoreDuringARun)
{
  BalanceLearner learner;
  ASSERT_TRUE(learner.loadRecording(sineRecording(2, -20.0, 1000.0, 44100, 3.0)));
  std::atomic<bool> started{false};
  std::thread host(
      [&]
      {
        while (!started)
          std::this_thread::yield();
        for (int i = 0; learner.isLearning() || i < 10; ++i)
        {
          learner.setBandGain(i % 6, 0.5 * (i % 7));
          learner.setHighPassFreq(i % 2 == 0 ? 40.0 : -1.0);
          std::this_thread::yield();
        }
      });
  CaptureStdout();
  ASSERT_TRUE(learner.startRun());
  started = true;
  host.join();
  EXPECT_TRUE(waitUntilDone(learner));
  GetCapturedStdout();
  for (int band = 0; band < 6; ++band)
    EXPECT_LE(std::fabs(learner.getBandGain(band)), 12.0) << band;
}

// The band measurement copies and filters the recording a piece at a time; the level must not depend on the
// size of the pieces (sections keep their history across pieces, the meter measures the same blocks).
TEST(BalanceAnalysis, BandLevelDoesNotDependOnThePieceSize)
{
  auto recording = sineRecording(2, -20.0, 700.0, 44100, 3.0);
  for (std::size_t i = 0; i < recording[0].size(); ++i)
    recording[1][i] += 0.05 * std::sin(0.37 * static_cast<double>(i));
  std::array<double, 6> whole{}, pieces{};
  for (auto* levels : {&whole, &pieces})
  {
    BalanceLearner learner;
    ASSERT_TRUE(learner.loadRecording(recording));
    const std::size_t pieceFrames = levels == &whole ? recording[0].size() : 1000;
    std::vector<std::vector<double>> work(2, std::vector<double>(pieceFrames));
    for (int band = 0; band < 6; ++band)
    {
      learner.prepareEQ();
      (*levels)[static_cast<std::size_t>(band)] = learner.evaluateBandLevel(band, work);
    }
  }
  for (int band = 0; band < 6; ++band)
    EXPECT_NEAR(pieces[static_cast<std::size_t>(band)], whole[static_cast<std::size_t>(band)], 1e-9) << band;
  EXPECT_GT(whole[2], -40.0);
}

namespace
{
// Tones and a little noise: something in every band at any rate from 8 kHz.
std::vector<std::vector<double>> mixRecording(int rate, double seconds, double amplitude = 1.0)
{
  std::vector<std::vector<double>> recording(2, std::vector<double>(static_cast<std::size_t>(seconds * rate)));
  uint32_t noise = 12345;
  for (std::size_t i = 0; i < recording[0].size(); ++i)
  {
    const double t = static_cast<double>(i) / rate;
    noise = noise * 1664525u + 1013904223u;
    const double n = static_cast<double>(noise) / 4294967296.0 - 0.5;
    const double tone =
        0.2 * std::sin(2 * std::numbers::pi * 220 * t) + 0.1 * std::sin(2 * std::numbers::pi * 1300 * t);
    recording[0][i] = amplitude * (tone + 0.05 * n);
    recording[1][i] = amplitude * (0.8 * tone + 0.05 * n);
  }
  return recording;
}

struct RunResults
{
  std::array<double, 6> gains{}, levels{};
  double highPass = 0.0, dominant = 0.0;
  bool operator==(const RunResults&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const RunResults& r)
  {
    for (int band = 0; band < 6; ++band)
      out << "band " << band << ": " << r.gains[static_cast<std::size_t>(band)] << " dB at "
          << r.levels[static_cast<std::size_t>(band)] << " LUFS; ";
    return out << "high-pass " << r.highPass << ", dominant " << r.dominant;
  }
};

RunResults resultsOf(BalanceLearner& learner)
{
  RunResults r;
  for (int band = 0; band < 6; ++band)
  {
    r.gains[static_cast<std::size_t>(band)] = learner.getBandGain(band);
    r.levels[static_cast<std::size_t>(band)] = learner.getMeasuredLevel(band);
  }
  r.highPass = learner.getHighPassFreq();
  r.dominant = learner.getDominantFrequency();
  return r;
}

// loadRecording + startRun at `rate`; true when the run took place and finished.
bool runOn(BalanceLearner& learner, int rate, std::vector<std::vector<double>> recording)
{
  learner.setSampleRate(rate);
  learner.setNumChannels(2);
  if (!learner.loadRecording(std::move(recording)))
    return false;
  CaptureStdout();
  const bool started = learner.startRun();
  const bool done = waitUntilDone(learner);
  GetCapturedStdout();
  return started && done;
}
} // namespace

// A run at a rate that cannot hold every band, or on absurd input, leaves nothing behind: after the host
// returns to 44.1 kHz and learning restarts, the next run learns exactly what a fresh learner learns.
TEST(BalanceLearner, NoRunPoisonsTheNextOne)
{
  const auto clip = mixRecording(44100, 3.0);
  BalanceLearner fresh;
  ASSERT_TRUE(runOn(fresh, 44100, clip));
  const RunResults expected = resultsOf(fresh);

  struct Case
  {
    const char* name;
    std::function<void(BalanceLearner&)> episode;
  };
  auto lowRate = [](int rate)
  {
    return [rate](BalanceLearner& learner)
    {
      ASSERT_TRUE(runOn(learner, rate, mixRecording(rate, 3.0)));
      const RunResults r = resultsOf(learner);
      for (int band = 0; band < 6; ++band)
        EXPECT_TRUE(std::isfinite(r.gains[static_cast<std::size_t>(band)])) << rate << " Hz, band " << band;
      EXPECT_EQ(r.gains[5], 0.0) << rate << " Hz: 6400 Hz lies at or above half the rate";
      auto audio = mixRecording(rate, 0.5);
      double* p[] = {audio[0].data(), audio[1].data()};
      learner.processEQ(p, static_cast<int32_t>(audio[0].size()));
      for (const double sample : audio[0])
        ASSERT_TRUE(std::isfinite(sample)) << rate << " Hz";
    };
  };
  const Case cases[] = {
      {"a run at 8000 Hz", lowRate(8000)},
      {"a run at 11025 Hz", lowRate(11025)},
      {"a run at 12000 Hz", lowRate(12000)},
      {"a NaN through loadRecording",
       [](BalanceLearner& learner)
       {
         auto recording = mixRecording(44100, 3.0);
         recording[1][1000] = std::nan("");
         runOn(learner, 44100, std::move(recording));
       }},
      {"1e300 samples through learn",
       [](BalanceLearner& learner)
       {
         SineSource huge(2, 6000.0, 1000.0, 44100); // amplitude 1e300
         CaptureStdout();
         for (int block = 0; block < 2000 && learner.isLearning(); ++block)
           learner.learn(huge.next(512), 512);
         waitUntilDone(learner);
         GetCapturedStdout();
       }},
  };
  for (const auto& c : cases)
  {
    BalanceLearner learner;
    c.episode(learner);
    learner.setSampleRate(44100);
    learner.reset();
    ASSERT_TRUE(runOn(learner, 44100, clip)) << c.name;
    EXPECT_EQ(resultsOf(learner), expected) << c.name;
  }
}

// A state restore (setBandGain and setHighPassFreq from the host's thread) meets learn at each exact place
// of the block that hands the recording over, or meets the worker between two bands: the restore wins
// every time, the stage ends Finished and the learner stops learning.
TEST(BalanceLearnerConcurrency, StateRestoreMeetingLearnOrTheWorkerWins)
{
  using Point = BalanceLearner::LearnPoint;
  auto restoreOnAnotherThread = [](BalanceLearner& learner)
  {
    std::thread host(
        [&learner]
        {
          learner.setBandGain(2, 5.0);
          learner.setHighPassFreq(-1.0);
        });
    host.join();
  };

  // The block that hands over, found on a learner without a restore.
  int handOverBlock = -1;
  {
    BalanceLearner dry;
    int block = 0;
    dry.setLearnHook(
        [&](Point point)
        {
          if (point == Point::HandOver)
            handOverBlock = block;
        });
    SineSource source(2, -20.0, 1000.0, 44100);
    CaptureStdout();
    for (; block < 2000 && handOverBlock < 0; ++block)
      dry.learn(source.next(512), 512);
    ASSERT_TRUE(waitUntilDone(dry));
    GetCapturedStdout();
    ASSERT_GT(handOverBlock, 0);
  }

  struct Case
  {
    const char* name;
    bool inLearn;
    Point point; // when inLearn
  };
  const Case cases[] = {
      {"learn has just accepted the block", true, Point::Entered},
      {"learn has appended the block, before it stores the stage", true, Point::Recorded},
      {"learn is about to start the worker", true, Point::HandOver},
      {"the worker has measured one band", false, Point::Entered},
  };
  for (const auto& c : cases)
  {
    BalanceLearner learner;
    int block = 0;
    learner.setLearnHook(
        [&](Point point)
        {
          if (c.inLearn && point == c.point && block == handOverBlock)
            restoreOnAnotherThread(learner);
        });
    learner.setClock(
        [&, calls = 0]() mutable
        {
          // Reading 0 is the hand-over, reading 2 precedes the second band.
          if (!c.inLearn && ++calls == 3)
            restoreOnAnotherThread(learner);
          return int64_t{0};
        });
    SineSource source(2, -20.0, 1000.0, 44100);
    CaptureStdout();
    for (; block <= handOverBlock + 10; ++block)
      learner.learn(source.next(512), 512);
    EXPECT_TRUE(waitUntilDone(learner)) << c.name;
    GetCapturedStdout();

    EXPECT_EQ(learner.getStage(), LearnStage::Finished) << c.name;
    EXPECT_FALSE(learner.isLearning()) << c.name;
    EXPECT_EQ(learner.getHighPassFreq(), -1.0) << c.name;
    EXPECT_EQ(learner.getBandGain(2), 5.0) << c.name;
    for (int band : {0, 1, 3, 4, 5}) // nothing published after the restore: the 0 dB of the reset
      EXPECT_EQ(learner.getBandGain(band), 0.0) << c.name << ", band " << band;
    const auto recorded = learner.getRecordedFrames();
    learner.learn(source.next(512), 512);
    EXPECT_EQ(learner.getRecordedFrames(), recorded) << c.name;
  }
}

// The recording is normalised by the exact gain that brings its loudest integrated reading to -24 LUFS
// (not by the meter's smoothed gain, still on its way there when the loudness settles), so what a run
// learns does not depend on the level of its input.
TEST(BalanceLearner, NormalisationMakesWhatIsLearnedIndependentOfTheLevel)
{
  auto noise = mixRecording(44100, 8.0);
  for (auto& channel : noise) // mostly noise: the tones 26 dB down
    for (std::size_t i = 0; i < channel.size(); ++i)
      channel[i] = 0.05 * channel[i] + 0.3 * std::sin(0.9 * static_cast<double>(i) + 0.7 * std::sin(0.001 * i));
  struct Case
  {
    const char* name;
    std::vector<std::vector<double>> clip;
  };
  const Case cases[] = {
      {"a 1 kHz tone", sineRecording(2, -20.0, 1000.0, 44100, 8.0)},
      {"tones and noise", mixRecording(44100, 8.0)},
      {"wide-band noise", noise},
  };
  for (const auto& c : cases)
  {
    std::array<RunResults, 2> results;
    for (int level = 0; level < 2; ++level)
    {
      const double scale = level == 0 ? 1.0 : 0.1; // the same clip 20 dB down
      auto clip = c.clip;
      for (auto& channel : clip)
        for (auto& sample : channel)
          sample *= scale;

      BalanceLearner learner;
      learner.setWholeUnitRounding(true);
      CaptureStdout();
      std::size_t at = 0;
      for (; at + 512 <= clip[0].size() && learner.getStage() != LearnStage::Analysing && learner.isLearning();
           at += 512)
      {
        double* p[] = {clip[0].data() + at, clip[1].data() + at};
        learner.learn(p, 512);
      }
      ASSERT_TRUE(waitUntilDone(learner)) << c.name;
      GetCapturedStdout();
      ASSERT_EQ(learner.getStage(), LearnStage::Finished) << c.name << ": the loudness never settled";

      // What the recording measures as a whole; for these steady clips its loudest reading lies close.
      AutoGainLUFSIntegrated meter;
      meter.setNumChannels(2);
      meter.prepare(44100);
      const auto frames = static_cast<std::size_t>(learner.getRecordedFrames());
      meter.processVector(
          {std::vector<double>(clip[0].begin(), clip[0].begin() + static_cast<std::ptrdiff_t>(frames)),
           std::vector<double>(clip[1].begin(), clip[1].begin() + static_cast<std::ptrdiff_t>(frames))});
      EXPECT_NEAR(20.0 * std::log10(learner.getNormalisationGain()), -24.0 - meter.getLoudness(), 0.3)
          << c.name << (level ? ", 20 dB down" : "");
      results[static_cast<std::size_t>(level)] = resultsOf(learner);
    }
    for (int band = 0; band < 6; ++band)
      EXPECT_NEAR(results[1].gains[static_cast<std::size_t>(band)], results[0].gains[static_cast<std::size_t>(band)],
                  0.5)
          << c.name << ", band " << band;
  }
}

// The audio thread's side of two whole learning runs, as the plug-in drives it at 48 kHz in 512-frame
// blocks: learn from the first block through the hand-over (the first run's loudness settles, the second's
// recording fills up), the blocks while the worker analyses, the placing of the results (every getter the
// plug-in reads, and the six gains it reads in every block) and, after a restart from another thread, the
// next run. The audio thread allocates nothing, takes no lock and starts no thread in any of those blocks.
// The feed waits, outside the count, for the recording's reserve and for the worker, as real time would.
TEST(BalanceLearnerRealTime, TheAudioThreadNeitherAllocatesNorLocksNorStartsAThread)
{
  constexpr int kRate = 48000, kBlock = 512;
  BalanceLearner learner;
  learner.setWholeUnitRounding(true);
  learner.setSampleRate(kRate);
  SineSource source(2, -20.0, 1000.0, kRate);
  std::size_t allocations = 0, locks = 0, threadStarts = 0, blocks = 0;
  double sum = 0.0;
  CaptureStdout();
  for (int run = 0; run < 2; ++run)
  {
    if (run == 1)
    {
      learner.setMaxRecordedSamples(kRate);         // one second: this run hands over a full recording
      std::thread([&] { learner.reset(); }).join(); // the editor's restart, between two blocks
    }
    bool handedOver = false, placed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!placed && std::chrono::steady_clock::now() < deadline)
    {
      double* const* input = source.next(kBlock);
      while (learner.getReservedFrames() < kBlock)
        std::this_thread::yield();
      {
        AllocationCounter allocationCounter;
        BlockingCallCounter callCounter;
        if (learner.isLearning()) // the balance phase of a block
          learner.learn(input, kBlock);
        else if (learner.getStage() == LearnStage::Finished)
        {
          for (unsigned band = 0; band < 6; ++band)
            sum += learner.getBandGain(static_cast<int>(band)) + learner.getBandType(band) + learner.getBandFreq(band) +
                   learner.getBandQ(band);
          sum += learner.getHighPassFreq();
          placed = true;
        }
        for (int band = 0; band < 6; ++band) // the learned gains of every block
          sum += learner.getBandGain(band);
        allocations += allocationCounter.allocations() + allocationCounter.cAllocations();
        locks += callCounter.locks();
        threadStarts += callCounter.threadStarts();
      }
      ++blocks;
      if (learner.isRunPending())
      {
        handedOver = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    ASSERT_TRUE(handedOver) << "run " << run;
    ASSERT_TRUE(placed) << "run " << run;
  }
  GetCapturedStdout();
  EXPECT_TRUE(std::isfinite(sum));
  EXPECT_EQ(allocations, 0u) << "over " << blocks << " blocks";
  if (BlockingCallCounter::available())
  {
    EXPECT_EQ(locks, 0u) << "over " << blocks << " blocks";
    EXPECT_EQ(threadStarts, 0u) << "over " << blocks << " blocks";
  }
}

#if defined(__linux__)
namespace
{
// The threads of this process with the name `name`, by thread id.
std::vector<pid_t> threadsNamed(const std::string& name)
{
  std::vector<pid_t> found;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
  {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name)
      found.push_back(static_cast<pid_t>(std::stoi(task.path().filename().string())));
  }
  return found;
}
} // namespace

// A host may build the plug-in on its real-time audio thread, pinned to one CPU. The learner's worker must
// not inherit either: it runs at the normal policy on every CPU the process may use.
TEST(BalanceLearnerRealTime, TheWorkerRunsAtTheNormalPolicyOnTheProcessCpus)
{
  cpu_set_t processCpus;
  ASSERT_EQ(sched_getaffinity(getpid(), sizeof processCpus, &processCpus), 0);
  int firstCpu = 0;
  while (!CPU_ISSET(firstCpu, &processCpus))
    ++firstCpu;

  std::unique_ptr<BalanceLearner> learner;
  std::string creator;
  std::thread(
      [&]
      {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(firstCpu, &one);
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
        // A real-time policy where this machine allows one; else the batch policy, which any thread may take:
        // either way the worker must set its policy itself.
        const sched_param realTime{10};
        const sched_param none{};
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &realTime) == 0)
          creator = "SCHED_FIFO";
        else if (pthread_setschedparam(pthread_self(), SCHED_BATCH, &none) == 0)
          creator = "SCHED_BATCH";
        learner = std::make_unique<BalanceLearner>();
      })
      .join();
  ASSERT_FALSE(creator.empty());

  // The worker names itself once its policy and CPUs are set.
  std::vector<pid_t> workers;
  for (int i = 0; i < 5000 && workers.empty(); ++i)
  {
    workers = threadsNamed("tarvel-learner");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(workers.size(), 1u);
  EXPECT_EQ(sched_getscheduler(workers[0]), SCHED_OTHER) << "built on a " << creator << " thread";
  cpu_set_t workerCpus;
  ASSERT_EQ(sched_getaffinity(workers[0], sizeof workerCpus, &workerCpus), 0);
  EXPECT_TRUE(CPU_EQUAL(&workerCpus, &processCpus))
      << CPU_COUNT(&workerCpus) << " CPUs of the process's " << CPU_COUNT(&processCpus);

  learner.reset();
  EXPECT_TRUE(threadsNamed("tarvel-learner").empty()); // joined
}
#endif

// Offline tools wait for a handed-over run between two blocks, so that what they learn does not depend on
// how fast the worker runs.
TEST(BalanceLearner, WaitForRunReturnsOnceTheResultsArePublished)
{
  ClockedLearner t(48000);
  t.learner.waitForRun(); // nothing pending: at once
  EXPECT_FALSE(t.learner.isRunPending());

  SineSource source(2, -20.0, 1000.0, 48000);
  CaptureStdout();
  for (int block = 0; block < 2000 && t.startedAtBlock < 0; ++block)
  {
    t.currentBlock = block;
    t.learner.learn(source.next(512), 512);
  }
  ASSERT_GE(t.startedAtBlock, 0);
  EXPECT_TRUE(t.learner.isRunPending());
  EXPECT_TRUE(t.learner.isLearning());
  t.learner.waitForRun();
  GetCapturedStdout();
  EXPECT_FALSE(t.learner.isRunPending());
  EXPECT_FALSE(t.learner.isLearning());
  EXPECT_EQ(t.learner.getStage(), LearnStage::Finished);
}
