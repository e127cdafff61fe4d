#include "platform/FileBytes.h"
#include "platform/HostDriver.h"
#include "platform/MessageTag.h"
#include "platform/ProgramFile.h"
#include "plugin/StateChunkFrame.h"
#include "tests/plugin/QuilloTarvelProbe.h"
#include "tests/plugin/TestAudio.h"
#include "tests/support/PinkNoise.h"
#include "tests/support/ShellText.h"
#ifdef TARVEL_VST3_MODULE
#include "public.sdk/source/common/memorystream.h"
#include "tests/vst3/ModuleLibrary.h"
#include "tests/vst3/Vst3TestHost.h"

#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <sndfile.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::string_literals;

namespace
{
// The probe that also records the parameter notifications.
class NotedProbe : public QuilloTarvelProbe
{
public:
  void ApplyParameterChange(int paramIdx, int source, int sampleOffset) override
  {
    notes.push_back({paramIdx, source, sampleOffset});
    QuilloTarvelProbe::ApplyParameterChange(paramIdx, source, sampleOffset);
  }
  struct Note
  {
    int paramIdx, source, sampleOffset;
    bool operator==(const Note&) const = default;
  };
  std::vector<Note> notes;
};

IByteChunk chunkOf(const std::string& text)
{
  IByteChunk chunk;
  AppendStateChunkText(chunk, text);
  return chunk;
}

std::array<double, 6> values(const QuilloTarvel& p)
{
  std::array<double, 6> v{};
  for (int i = 0; i < 6; ++i)
    v[i] = p.GetParam(i)->Value();
  return v;
}

// What the framework's binary reader makes of a chunk in a fresh instance.
std::array<double, 6> binaryReading(const IByteChunk& chunk, int pos)
{
  QuilloTarvelProbe fresh;
  fresh.UnserializeParams(chunk, pos);
  return values(fresh);
}

constexpr std::array<double, 6> kDefaults = {100, 100, 0, 0, 0, 0};
} // namespace

TEST(StateChunk, ParametersByNameWithTheirTypeRulesOrTheBinaryFallback)
{
  struct Case
  {
    const char* what;
    std::string text;
    bool fallback;
    std::array<double, 6> expected; // when read as JSON
  };
  const Case cases[] = {
      {"one parameter", R"({"params":[{"name":"Tonal Shaping","value":150}]})", false, {100, 150, 0, 0, 0, 0}},
      {"range end and step",
       R"({"params":[{"name":"Corrective EQ","value":250},{"name":"Bypass","value":0.6}]})",
       false,
       {200, 100, 0, 0, 0, 1}},
      {"unknown names",
       R"({"params":[{"name":"Gain","value":3},{"name":"VShape","value":-40.5},{"name":"vshape"}]})",
       false,
       {100, 100, 0, -40.5, 0, 0}},
      {"later one wins",
       R"({"params":[{"name":"Brightness","value":10},{"name":"Brightness","value":-20}]})",
       false,
       {100, 100, -20, 0, 0, 0}},
      {"no params", R"({"version":"1.0.2"})", false, kDefaults},
      {"null params", R"({"params":null})", false, kDefaults},
      {"numeric name", R"({"params":[{"name":7,"value":150}]})", true, {}},
      {"no name", R"({"params":[{"value":150}]})", true, {}},
      {"boolean value", R"({"params":[{"name":"Bypass","value":true}]})", true, {}},
      {"string value", R"({"params":[{"name":"Bypass","value":"1"}]})", true, {}},
      {"missing value", R"({"params":[{"name":"Bypass"}]})", true, {}},
      {"params as an object", R"({"params":{"name":"Bypass","value":1}})", true, {}},
      {"element not an object", R"({"params":[3]})", true, {}},
      {"root is an array", R"([{"name":"Bypass","value":1}])", true, {}},
      {"learning flag as a number",
       R"({"params":[{"name":"Tonal Shaping","value":150}],
           "learningState":{"mLearnBalance":1}})",
       true,
       {}},
      {"not JSON", "{\"params\":[", true, {}},
      {"zero byte after the text",
       "{\"params\":[{\"name\":\"Bypass\",\"value\":1}]}\0 more"s,
       false,
       {100, 100, 0, 0, 0, 1}},
      {"zero byte inside the text", "{\"params\":[\0{\"name\":\"Bypass\",\"value\":1}]}"s, true, {}},
  };
  for (const Case& c : cases)
  {
    NotedProbe p;
    p.notes.clear();
    const IByteChunk chunk = chunkOf(c.text);
    EXPECT_EQ(p.ReadStateChunk(chunk, 0), chunk.Size()) << c.what;
    EXPECT_EQ(values(p), c.fallback ? binaryReading(chunk, 0) : c.expected) << c.what;
    // Every parameter is notified as a preset recall, in index order, either way.
    std::vector<NotedProbe::Note> expectedNotes;
    for (int i = 0; i < 6; ++i)
      expectedNotes.push_back({i, kParamSourcePresetRecall, -1});
    EXPECT_EQ(p.notes, expectedNotes) << c.what;
    // The learning flags stay as the constructor set them (a flag of the wrong type is not applied).
    EXPECT_TRUE(p.mLearnBalance.load()) << c.what;
    EXPECT_TRUE(p.mLearnHarmonics.load()) << c.what;
  }
}

TEST(StateChunk, ResultIsThePositionAfterTheFrameOrMinusOne)
{
  struct Case
  {
    const char* what;
    IByteChunk chunk;
    int pos;
    int result;
  };
  IByteChunk behindFour;
  behindFour.PutBytes("abcd", 4);
  behindFour.PutChunk(chunkOf(R"({"params":[]})"));
  IByteChunk tooLong = chunkOf(R"({"params":[]})");
  tooLong.GetData()[0] = 100;
  IByteChunk empty;
  const Case cases[] = {
      {"at 0", chunkOf("{}"), 0, 6},
      {"behind other bytes", behindFour, 4, behindFour.Size()},
      {"length past the end", tooLong, 0, 104},
      {"three bytes left", chunkOf("{}"), 3, -1},
      {"negative position", chunkOf("{}"), -4, -1},
      {"empty chunk", empty, 0, -1},
  };
  for (const Case& c : cases)
  {
    NotedProbe p;
    p.notes.clear();
    EXPECT_EQ(p.ReadStateChunk(c.chunk, c.pos), c.result) << c.what;
    EXPECT_EQ(p.notes.size(), 6u) << c.what;
  }
}

TEST(StateChunk, WrittenTextIsCompactSortedWithWholeNumbersAsPointZero)
{
  QuilloTarvelProbe p;
  IByteChunk chunk;
  chunk.PutBytes("xy", 2); // appended at the end
  ASSERT_TRUE(p.WriteStateChunk(chunk));
  const StateChunkText frame = ReadStateChunkText(chunk, 2);
  EXPECT_EQ(frame.result, chunk.Size());
  const std::string band = R"({"filterType":%d,"freq":%s,"gainDB":0.0,"q":%s})";
  std::string bands;
  for (unsigned b = 0; b < 6; ++b)
  {
    char text[200];
    std::snprintf(text, sizeof text, band.c_str(), p.mLearner->getBandType(b),
                  nlohmann::json(p.mLearner->getBandFreq(b)).dump().c_str(),
                  nlohmann::json(p.mLearner->getBandQ(b)).dump().c_str());
    if (b)
      bands += ',';
    bands += text;
  }
  EXPECT_EQ(frame.text,
            R"({"learningState":{"balanceEQ":{"bands":[)" + bands + R"(],"hpFreq":)" +
                nlohmann::json(p.mLearner->getHighPassFreq()).dump() +
                R"(},"harmonicFinder":{"dynThreshold":0.0,"filtersData":[],"foundFilters":0},)"
                R"("mLearnBalance":true,"mLearnHarmonics":true},"params":[{"name":"Corrective EQ","value":100.0},)"
                R"({"name":"Tonal Shaping","value":100.0},{"name":"Brightness","value":0.0},)"
                R"({"name":"VShape","value":0.0},{"name":"Constant loudness","value":0.0},)"
                R"({"name":"Bypass","value":0.0}],"version":"1.0.2"})");
}

namespace
{
// An instance that has learned before: every band of the learned region on, at a frequency that marks it. A read
// of a learning state switches off every band it does not set up, leaving its frequency.
void markLearnedRegion(QuilloTarvelProbe& p)
{
  for (int i = 0; i < QuilloTarvel::kNumLearnedBands; ++i)
  {
    p.mBands[i]->setEnabled(true);
    p.mBands[i]->setFrequency(1000 + i);
  }
}

const std::string kFinderWithTwoFilters =
    R"("harmonicFinder":{"dynThreshold":0.001,"foundFilters":2,"filtersData":[)"
    R"({"binsBW":20,"centerBin":100,"level":0.1},{"binsBW":4,"centerBin":400,"level":0.01}]})";
// Learning done: the state's bands are set up as they stand (a phase still to run sets them up itself).
const std::string kLearningDone = R"("mLearnBalance":false,"mLearnHarmonics":false)";
} // namespace

TEST(StateChunk, FinderNeedsBothItsListAndThresholdButTheCountStandsAlone)
{
  for (const char* part : {R"("filtersData":[{"binsBW":9,"centerBin":9,"level":9.0}])", R"("dynThreshold":0.5)"})
  {
    QuilloTarvelProbe p;
    p.ReadStateChunk(chunkOf(R"({"learningState":{)" + kFinderWithTwoFilters + "," + kLearningDone + "}}"), 0);
    ASSERT_EQ(p.mHarmonicFinder->getFoundFilters().size(), 2u);
    markLearnedRegion(p);

    p.ReadStateChunk(chunkOf(R"({"learningState":{"harmonicFinder":{"foundFilters":9,)" + std::string(part) + "}}}"),
                     0);
    EXPECT_EQ(p.mFoundFilterCount.load(), 9) << part;
    EXPECT_EQ(p.mHarmonicFinder->getFoundFilters().size(), 2u) << part;
    EXPECT_EQ(p.mHarmonicFinder->getFoundFilters()[0].centerBin, 100) << part;
    EXPECT_EQ(p.mHarmonicFinder->getDynThreshold(), 0.001) << part;
    // No cut band is set up, so the learned region is off.
    for (int i = 0; i < QuilloTarvel::kNumLearnedBands; ++i)
    {
      EXPECT_FALSE(p.mBands[i]->isEnabled()) << part << " band " << i;
      EXPECT_EQ(p.mBands[i]->getFrequency(), 1000 + i) << part << " band " << i;
    }
  }
}

TEST(StateChunk, RestoredFiltersBecomeCutBandsAtTheReadingRate)
{
  // Bins are stored, so a cut sits at the same bin whatever rate wrote the state: bin * rate / 8192.
  for (const double rate : {48000.0, 44100.0, 96000.0})
  {
    HostDriver driver(&QuilloTarvelProbe::Create);
    driver.SetupProcessing(rate, 512);
    QuilloTarvelProbe& p = QuilloTarvelProbe::Of(driver);
    markLearnedRegion(p);
    EXPECT_GT(driver.SetState(chunkOf(R"({"learningState":{)" + kFinderWithTwoFilters + "," + kLearningDone + "}}")),
              0);

    ASSERT_EQ(p.mHarmonicFinder->getFoundFilters().size(), 2u);
    EXPECT_EQ(p.mHarmonicFinder->getFoundFilters()[1], (FoundFilter{400, 4, 0.01}));
    EXPECT_EQ(p.mHarmonicFinder->getDynThreshold(), 0.001);
    EXPECT_EQ(p.mFoundFilterCount.load(), 2);
    const int bins[] = {100, 400};
    const double widths[] = {20, 4};
    const double levels[] = {0.1, 0.01};
    for (int m = 0; m < 2; ++m)
    {
      EXPECT_TRUE(p.mBands[m]->isEnabled());
      EXPECT_EQ(p.mBands[m]->getType(), 4);
      EXPECT_NEAR(p.mBands[m]->getFrequency(), bins[m] * rate / 8192.0, 1.0) << rate;
      EXPECT_NEAR(p.mBands[m]->getQ(), std::min(8.0, bins[m] / widths[m]), 1e-9) << rate;
      // A fifth of the threshold's distance, at the corrective amount of the moment the filters were read (the
      // restored parameters' notification comes after): a new instance's 100 %.
      EXPECT_NEAR(p.mBands[m]->getGain(), 20 * std::log10(0.001 / levels[m]) * 0.2, 1e-9) << rate;
    }
    for (int i = 2; i < QuilloTarvel::kNumLearnedBands; ++i)
      EXPECT_FALSE(p.mBands[i]->isEnabled()) << rate << " band " << i;
  }
}

TEST(StateChunk, BalanceBandsFollowTheCutBandsAndTheHighPassComesLast)
{
  struct Case
  {
    int foundFilters;
    const char* hpFreq;
    int firstBand; // p
    bool highPass; // band p + 6
  };
  const Case cases[] = {
      {5, "-1.0", 5, false}, {31, "40", 27, true}, {-3, "40.9", 0, true}, {27, "20", 27, false}, {0, "20.5", 0, true},
  };
  const double gains[] = {0, 3.5, 0, 0, -2, 0};
  const auto& layout = BalanceLearner::kBandLayout;
  for (const Case& c : cases)
  {
    QuilloTarvelProbe p;
    markLearnedRegion(p);
    p.mTonalAmount.store(0.5);
    std::string bands;
    for (int b = 0; b < 6; ++b)
    {
      if (b)
        bands += ',';
      bands +=
          nlohmann::json{
              {"filterType", layout[b].type}, {"freq", layout[b].centreHz}, {"gainDB", gains[b]}, {"q", layout[b].q}}
              .dump();
    }
    const std::string text = R"({"learningState":{"balanceEQ":{"bands":[)" + bands + R"(],"hpFreq":)" + c.hpFreq +
                             R"(},"harmonicFinder":{"foundFilters":)" + std::to_string(c.foundFilters) + "}," +
                             kLearningDone + "}}";
    p.ReadStateChunk(chunkOf(text), 0);

    for (int b = 0; b < 6; ++b)
    {
      EXPECT_EQ(p.mLearner->getBandGain(b), gains[b]) << text;
      eqBand& band = *p.mBands[c.firstBand + b];
      if (gains[b] == 0)
      {
        EXPECT_FALSE(band.isEnabled()) << text;
        continue;
      }
      EXPECT_TRUE(band.isEnabled());
      EXPECT_EQ(band.getType(), layout[b].type) << text;
      EXPECT_EQ(band.getFrequency(), layout[b].centreHz) << text;
      EXPECT_DOUBLE_EQ(band.getQ(), layout[b].q) << text;
      EXPECT_DOUBLE_EQ(band.getGain(), gains[b] * 0.5) << text; // at the tonal amount of the moment
    }
    const double h = std::stod(c.hpFreq);
    EXPECT_EQ(p.mLearner->getHighPassFreq(), h < 0 ? -1.0 : std::floor(h)) << text;
    eqBand& hp = *p.mBands[c.firstBand + 6];
    if (c.highPass)
    {
      EXPECT_EQ(hp.getType(), 2) << text;
      EXPECT_EQ(hp.getFrequency(), static_cast<int>(h)) << text;
      EXPECT_DOUBLE_EQ(hp.getQ(), 0.7) << text;
    }
    else
      EXPECT_FALSE(hp.isEnabled()) << text;
    // Nothing else of the learned region is on: no cut band is set up (there is no finder list).
    for (int i = 0; i < QuilloTarvel::kNumLearnedBands; ++i)
      if (i < c.firstBand || i > c.firstBand + 6)
      {
        EXPECT_FALSE(p.mBands[i]->isEnabled()) << text << " band " << i;
      }
  }
}

namespace
{
// Pink-ish noise (three one-pole bands) with a resonance of +12 dB, Q 8 at 2.5 kHz: something to learn from.
class ResonantNoise
{
public:
  explicit ResonantNoise(double rate)
  {
    const double w = 2 * M_PI * 2500.0 / rate, alpha = std::sin(w) / (2 * 8.0), a = std::pow(10.0, 12.0 / 40);
    const double a0 = 1 + alpha / a;
    mB = {(1 + alpha * a) / a0, -2 * std::cos(w) / a0, (1 - alpha * a) / a0};
    mA = {-2 * std::cos(w) / a0, (1 - alpha / a) / a0};
  }
  double Next()
  {
    const double x = mPink.Next();
    const double y = mB[0] * x + mZ[0];
    mZ[0] = mB[1] * x - mA[0] * y + mZ[1];
    mZ[1] = mB[2] * x - mA[1] * y;
    return y;
  }

private:
  PinkNoise mPink;
  std::array<double, 3> mB{};
  std::array<double, 2> mA{}, mZ{};
};

// Plays resonant noise through the driver's instance until its learning is done (at most `maxSeconds`).
bool learnFromNoise(HostDriver& driver, double rate, double maxSeconds)
{
  constexpr int kBlock = 2048;
  ResonantNoise noise(rate);
  std::vector<double> left(kBlock), right(kBlock);
  const double* in[2] = {left.data(), right.data()};
  double* out[2] = {left.data(), right.data()};
  for (double played = 0; played < maxSeconds; played += kBlock / rate)
  {
    for (int i = 0; i < kBlock; ++i)
      left[i] = right[i] = noise.Next();
    driver.Process(in, out, kBlock);
    if (QuilloTarvelProbe::Of(driver).mLearningDone.load())
      return true;
  }
  return false;
}
} // namespace

TEST(StateChunk, LearnedStateReadsBackByteForByteAlsoThroughAUserPreset)
{
  HostDriver learned(&QuilloTarvelProbe::Create);
  learned.SetChannels(2, 2);
  learned.SetupProcessing(44100.0, 2048);
  learned.SetParameterPlain(0, 150.0);
  learned.SetParameterPlain(2, -35.5);
  ASSERT_TRUE(learnFromNoise(learned, 44100.0, 90.0));
  QuilloTarvelProbe& source = QuilloTarvelProbe::Of(learned);
  ASSERT_GT(source.mHarmonicFinder->getFoundFilters().size(), 0u);

  IByteChunk first;
  ASSERT_TRUE(learned.GetState(first));
  QuilloTarvelProbe fresh;
  EXPECT_EQ(fresh.ReadStateChunk(first, 0), first.Size());
  IByteChunk again;
  fresh.WriteStateChunk(again);
  EXPECT_TRUE(again.IsEqual(first)) << ReadStateChunkText(first, 0).text << "\n" << ReadStateChunkText(again, 0).text;
  for (int i = 0; i < QuilloTarvel::kNumBands; ++i)
  {
    EXPECT_EQ(fresh.mBands[i]->isEnabled(), source.mBands[i]->isEnabled()) << "band " << i;
    if (source.mBands[i]->isEnabled())
    {
      EXPECT_EQ(fresh.mBands[i]->getFrequency(), source.mBands[i]->getFrequency()) << "band " << i;
    }
  }

  // The same through a user preset file, and the file written again is the same file.
  ASSERT_TRUE(source.SaveUserPreset("Learned"));
  QuilloTarvelProbe fromFile;
  ASSERT_TRUE(fromFile.LoadUserPreset("Learned"));
  IByteChunk viaFile;
  fromFile.WriteStateChunk(viaFile);
  EXPECT_TRUE(viaFile.IsEqual(first));
  ASSERT_TRUE(fromFile.SaveUserPreset("Again"));
  IByteChunk fileA, fileB;
  ASSERT_TRUE(ReadFileBytes(source.UserFolder() + "/Learned.fxp", fileA));
  ASSERT_TRUE(ReadFileBytes(source.UserFolder() + "/Again.fxp", fileB));
  EXPECT_TRUE(fileA.IsEqual(fileB));
  EXPECT_EQ(fileA.Size(), 68 + first.Size());
}

TEST(StateChunkConcurrency, StateReadsAndWritesWhileBlocksRunStayWhole)
{
  HostDriver driver(&QuilloTarvelProbe::Create);
  driver.SetChannels(2, 2);
  driver.SetupProcessing(48000.0, 256);
  QuilloTarvelProbe& p = QuilloTarvelProbe::Of(driver);
  // Learning off, so that the blocks change nothing the state holds.
  const IByteChunk state = chunkOf(
      R"({"learningState":{"balanceEQ":{"bands":[{"filterType":6,"freq":200.0,"gainDB":2.5,"q":0.7}],"hpFreq":40.0},)" +
      kFinderWithTwoFilters.substr(0, kFinderWithTwoFilters.size() - 1) +
      R"(},"mLearnBalance":false,"mLearnHarmonics":false},"params":[{"name":"Tonal Shaping","value":150}]})");

  std::atomic<bool> stop{false};
  std::atomic<bool> finite{true};
  std::thread audio(
      [&]
      {
        ResonantNoise noise(48000.0);
        std::vector<double> left(256), right(256);
        double* channels[2] = {left.data(), right.data()};
        while (!stop.load())
        {
          for (int i = 0; i < 256; ++i)
            left[i] = right[i] = noise.Next();
          driver.Process(channels, channels, 256);
          for (int i = 0; i < 256; ++i)
            if (!std::isfinite(left[i]) || !std::isfinite(right[i]))
              finite.store(false);
        }
      });

  IByteChunk first;
  for (int round = 0; round < 20; ++round)
  {
    EXPECT_EQ(p.ReadStateChunk(state, 0), state.Size());
    IByteChunk written;
    p.WriteStateChunk(written);
    if (round == 0)
      first = written;
    EXPECT_TRUE(written.IsEqual(first)) << "round " << round;
  }
  stop.store(true);
  audio.join();
  EXPECT_TRUE(finite.load());
}

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// A stereo host at 48 kHz (or `rate`) in 512-frame blocks.
std::unique_ptr<HostDriver> newHost(double rate = kRate)
{
  auto driver = std::make_unique<HostDriver>(&QuilloTarvelProbe::Create);
  driver->SetChannels(2, 2);
  driver->SetupProcessing(rate, kBlock);
  return driver;
}

using Fill = std::function<void(double* left, double* right, int frames)>;

// Plays whole blocks for `seconds`, each block's input made by `fill`, until `until` (when given) holds after a
// block; appends the output to `output` when given. A learning run handed over in a block is waited for before
// the next block, so that its result is placed in the same block whatever the worker's speed.
void play(HostDriver& driver, double seconds, const Fill& fill, std::vector<double>* output = nullptr,
          const std::function<bool()>& until = {})
{
  std::vector<double> left(kBlock), right(kBlock);
  const double* in[2] = {left.data(), right.data()};
  double* out[2] = {left.data(), right.data()};
  QuilloTarvelProbe& p = QuilloTarvelProbe::Of(driver);
  const auto blocks = static_cast<long>(seconds * driver.GetSampleRate() / kBlock);
  for (long b = 0; b < blocks && !(until && until()); ++b)
  {
    fill(left.data(), right.data(), kBlock);
    driver.Process(in, out, kBlock);
    if (p.mLearner->isRunPending())
      p.mLearner->waitForRun();
    if (output)
    {
      output->insert(output->end(), left.begin(), left.end());
      output->insert(output->end(), right.begin(), right.end());
    }
  }
}

// The audio file, looped, from frame `from` on (which it moves on).
Fill music(const TestAudio& audio, std::size_t& from)
{
  return [&audio, &from](double* left, double* right, int frames)
  {
    for (int i = 0; i < frames; ++i, from = (from + 1) % audio.samples[0].size())
    {
      left[i] = audio.samples[0][from];
      right[i] = audio.samples[1][from];
    }
  };
}

template <typename Noise> Fill noise(Noise& source)
{
  return [&source](double* left, double* right, int frames)
  {
    for (int i = 0; i < frames; ++i)
      left[i] = right[i] = source.Next();
  };
}

// What the learned region sounds like: each band on or off and, when on, its design and settings.
std::vector<std::string> regionOf(QuilloTarvelProbe& p)
{
  std::vector<std::string> region;
  for (int i = 0; i < QuilloTarvel::kNumLearnedBands; ++i)
  {
    const eqBand& band = *p.mBands[static_cast<std::size_t>(i)];
    char text[100] = "off";
    if (band.isEnabled())
      std::snprintf(text, sizeof text, "type %d, %d Hz, Q %.6g", band.getType(), band.getFrequency(), band.getQ());
    region.push_back("band " + std::to_string(i) + ": " + text);
  }
  return region;
}

// A state as an instance saved it, with the learned region it had then.
struct Saved
{
  IByteChunk state;
  std::vector<std::string> region;
  bool learning = false;  // a phase still to run
  bool recording = false; // and the learner had not finished
};

Saved save(HostDriver& driver)
{
  Saved saved;
  driver.GetState(saved.state);
  QuilloTarvelProbe& p = QuilloTarvelProbe::Of(driver);
  saved.region = regionOf(p);
  saved.learning = p.mLearnHarmonics.load() || p.mLearnBalance.load();
  saved.recording = saved.learning && p.mLearner->getStage() != LearnStage::Finished;
  return saved;
}

bool learningDone(HostDriver& driver) { return QuilloTarvelProbe::Of(driver).mLearningDone.load(); }

// Learns from resonant noise until learning is done.
void learnFromResonantNoise(HostDriver& driver)
{
  ResonantNoise source(kRate);
  play(driver, 90.0, noise(source), nullptr, [&] { return learningDone(driver); });
}

// The states of the tests below, each made once: learned from noise and from music, saved 2 s into learning, saved
// after learning was stopped while the balance phase recorded, and saved between the balance run's end and the
// block that would have placed its result.
struct States
{
  Saved noise, music, duringLearning, stoppedEarly, runEnded;
};

const States& states()
{
  static const States made = []
  {
    States s;
    const TestAudio piano = ReadTestAudio("piano-phrase.wav");
    // Each learned state with "Constant loudness" on, so that the loudness meters' histories count; the noise
    // state with every amount away from its default, so that bands 34 and 35 and the learned gains move.
    auto host = newHost();
    for (auto [param, value] : {std::pair{0, 150.0}, {1, 60.0}, {2, -35.0}, {3, 40.0}, {4, 1.0}})
      host->SetParameterPlain(param, value);
    learnFromResonantNoise(*host);
    s.noise = save(*host);

    host = newHost();
    host->SetParameterPlain(4, 1.0);
    std::size_t at = 0;
    play(*host, 120.0, music(piano, at), nullptr, [&] { return learningDone(*host); });
    s.music = save(*host);

    host = newHost();
    at = 0;
    play(*host, 2.0, music(piano, at));
    s.duringLearning = save(*host);

    host = newHost();
    at = 0;
    play(*host, 7.0, music(piano, at));
    QuilloTarvelProbe::Of(*host).StopLearning();
    s.stoppedEarly = save(*host);

    host = newHost();
    at = 0;
    const BalanceLearner& learner = *QuilloTarvelProbe::Of(*host).mLearner;
    play(*host, 120.0, music(piano, at), nullptr, [&] { return learner.getStage() == LearnStage::Finished; });
    s.runEnded = save(*host);
    return s;
  }();
  return made;
}

// How a state reaches the instance: the host's state call, a VST3 host's setState on the built module, or a
// user preset loaded from the editor's page.
enum class Path
{
  HostState,
  Vst3Module,
  EditorPreset,
};

// Reads a state the host's way, or the editor's: a user preset loaded from the page.
void readState(HostDriver& driver, const Saved& saved, Path path)
{
  if (path != Path::EditorPreset)
  {
    ASSERT_GT(driver.SetState(saved.state), 0);
    return;
  }
  static int presets = 0;
  const std::string name = "preset " + std::to_string(++presets);
  auto maker = newHost();
  ASSERT_GT(maker->SetState(saved.state), 0);
  ASSERT_TRUE(QuilloTarvelProbe::Of(*maker).SaveUserPreset(name));
  QuilloTarvelProbe::Of(driver).OnTaggedMessage(kMsgTagLoadUserPreset, -1, static_cast<int>(name.size()), name.data());
}

#ifdef TARVEL_VST3_MODULE
using namespace Steinberg;
using namespace Steinberg::Vst;

// A state as a host saves it through the module: the chunk, then the host's bypass (off).
IByteChunk withBypassOff(const IByteChunk& state)
{
  IByteChunk saved = state;
  const std::int32_t bypass = 0;
  saved.Put(&bypass);
  return saved;
}

// The built module, loaded once as a host loads it.
IPluginFactory* moduleFactory()
{
  static IPluginFactory* const factory = []() -> IPluginFactory*
  {
    // Kept loaded until the process ends, as the factory is.
    auto* library = new ModuleLibrary(TARVEL_VST3_MODULE);
    const auto get = reinterpret_cast<IPluginFactory* (*)()>(library->symbol("GetPluginFactory"));
    return library->loaded() && get && library->enter() ? get() : nullptr;
  }();
  return factory;
}

// One instance of the module's plug-in, stereo at 48 kHz in 512-frame double blocks, rendering offline: a
// learning run ends in the block that hands it over, as play() has it for the host driver.
class ModuleInstance
{
public:
  ModuleInstance()
  {
    void* obj = nullptr;
    if (moduleFactory() == nullptr ||
        moduleFactory()->createInstance(reinterpret_cast<const char*>(vst3test::kClassIdBytes),
                                        IComponent::iid.toTUID(), &obj) != kResultOk)
      return;
    mComponent.reset(static_cast<IComponent*>(obj));
    mProcessor = vst3test::query<IAudioProcessor>(mComponent.get());
    ProcessSetup setup{kOffline, kSample64, kBlock, kRate};
    mStarted = mProcessor && mComponent->initialize(&mHost) == kResultOk &&
               mProcessor->setupProcessing(setup) == kResultOk && mComponent->setActive(true) == kResultOk &&
               mProcessor->setProcessing(true) == kResultOk;
  }
  ~ModuleInstance()
  {
    if (mStarted)
    {
      mProcessor->setProcessing(false);
      mComponent->setActive(false);
    }
    if (mComponent)
      mComponent->terminate();
  }
  bool started() const { return mStarted; }

  // The state as a host stores it: the plug-in's chunk, then the host's bypass.
  bool setState(const IByteChunk& state)
  {
    vst3test::Ptr<MemoryStream> stream(new MemoryStream());
    IByteChunk saved = withBypassOff(state);
    stream->write(saved.GetData(), saved.Size(), nullptr);
    stream->seek(0, IBStream::kIBSeekSet, nullptr);
    return mComponent->setState(stream.get()) == kResultOk;
  }

  // The state as a host saves it: the plug-in's chunk, then the host's bypass.
  IByteChunk getState()
  {
    vst3test::Ptr<MemoryStream> stream(new MemoryStream());
    IByteChunk state;
    if (mComponent->getState(stream.get()) == kResultOk)
      state.PutBytes(stream->getData(), static_cast<int>(stream->getSize()));
    return state;
  }

  // As play() for the host driver, without the stop condition.
  void play(double seconds, const Fill& fill, std::vector<double>* output = nullptr)
  {
    for (long b = 0; b < static_cast<long>(seconds * kRate / kBlock); ++b)
    {
      fill(mBlock.input[0].data(), mBlock.input[1].data(), kBlock);
      ASSERT_EQ(mProcessor->process(mBlock.data), kResultOk);
      if (output)
        for (const auto& channel : mBlock.output)
          output->insert(output->end(), channel.begin(), channel.end());
    }
  }

private:
  vst3test::HostApplication mHost;
  vst3test::Ptr<IComponent> mComponent;
  vst3test::Ptr<IAudioProcessor> mProcessor;
  vst3test::Block<double> mBlock{2, kBlock};
  bool mStarted = false;
};
#endif
} // namespace

// A state sounds as it was saved, and an instance that read it sounds, bit for bit, like a new instance that read
// it, whatever it had read or learned before: through the host's state, a VST3 host's setState on the built module
// (twice into one instance, as hosts switch presets), or a user preset loaded in the editor after another one. A
// state saved during learning goes on learning.
TEST(StateChunkRestore, ARestoredStateSoundsAsSavedWhateverCameBefore)
{
  enum class Before
  {
    Nothing,
    ReadNoiseState, // and played a second of pink noise with it
    LearnedFromNoise,
  };
  struct Case
  {
    const char* what;
    const Saved& state;
    Before before;
    Path path;
  };
  const States& s = states();
  ASSERT_NE(s.music.region, s.noise.region);
  ASSERT_FALSE(s.music.learning || s.noise.learning || s.stoppedEarly.learning);
  ASSERT_TRUE(s.duringLearning.recording);
  ASSERT_TRUE(s.runEnded.learning && !s.runEnded.recording);
  const Case cases[] = {
      {"music state after the noise state", s.music, Before::ReadNoiseState, Path::HostState},
      {"music state after learning from noise", s.music, Before::LearnedFromNoise, Path::HostState},
      {"music preset after the noise preset", s.music, Before::ReadNoiseState, Path::EditorPreset},
      {"learning stopped early, after the noise state", s.stoppedEarly, Before::ReadNoiseState, Path::HostState},
      {"saved during learning, into a new instance", s.duringLearning, Before::Nothing, Path::HostState},
      {"saved during learning, after learning from noise", s.duringLearning, Before::LearnedFromNoise, Path::HostState},
      {"saved during learning as a preset, after the noise preset", s.duringLearning, Before::ReadNoiseState,
       Path::EditorPreset},
      {"saved as the balance run ended, after the noise state", s.runEnded, Before::ReadNoiseState, Path::HostState},
#ifdef TARVEL_VST3_MODULE
      {"module: music state after the noise state", s.music, Before::ReadNoiseState, Path::Vst3Module},
      {"module: learning stopped early, after the noise state", s.stoppedEarly, Before::ReadNoiseState,
       Path::Vst3Module},
      {"module: saved during learning, after the noise state", s.duringLearning, Before::ReadNoiseState,
       Path::Vst3Module},
#endif
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    std::vector<double> heard, expected;
    PinkNoise earlier(99), a, b;
    if (c.path == Path::Vst3Module)
    {
#ifdef TARVEL_VST3_MODULE
      ModuleInstance reader, alone;
      ASSERT_TRUE(reader.started() && alone.started()) << TARVEL_VST3_MODULE;
      ASSERT_TRUE(reader.setState(s.noise.state));
      reader.play(1.0, noise(earlier));
      ASSERT_TRUE(reader.setState(c.state.state));
      ASSERT_TRUE(alone.setState(c.state.state));
      reader.play(10.0, noise(a), &heard);
      alone.play(10.0, noise(b), &expected);
#endif
    }
    else
    {
      auto reader = newHost();
      if (c.before == Before::ReadNoiseState)
      {
        readState(*reader, s.noise, c.path);
        play(*reader, 1.0, noise(earlier));
      }
      else if (c.before == Before::LearnedFromNoise)
        learnFromResonantNoise(*reader);
      readState(*reader, c.state, c.path);

      QuilloTarvelProbe& p = QuilloTarvelProbe::Of(*reader);
      EXPECT_EQ(regionOf(p), c.state.region);
      if (c.state.recording)
      {
        // Ready to record, and the harmonic phase has its five seconds ahead again.
        EXPECT_TRUE(p.mLearner->isLearning());
        EXPECT_NE(p.mLearner->getStage(), LearnStage::Finished);
        EXPECT_EQ(p.mSettleCountdown.load(), 48000 * 5 / 512);
        EXPECT_FALSE(p.mLearningDone.load());
      }
      else if (c.state.learning)
      {
        // The run had ended: its result stands, and the next block places it.
        EXPECT_EQ(p.mLearner->getStage(), LearnStage::Finished);
        EXPECT_FALSE(p.mLearningDone.load());
      }

      auto alone = newHost();
      readState(*alone, c.state, Path::HostState);
      play(*reader, 10.0, noise(a), &heard);
      play(*alone, 10.0, noise(b), &expected);
      if (c.state.learning && !c.state.recording)
      {
        EXPECT_TRUE(p.mLearningDone.load());
      }
    }
    ASSERT_EQ(heard.size(), expected.size());
    const auto differ = std::mismatch(heard.begin(), heard.end(), expected.begin());
    EXPECT_TRUE(differ.first == heard.end()) << "first difference at sample " << (differ.first - heard.begin()) / 2
                                             << ": " << *differ.first << " vs " << *differ.second;
  }
}

// The usual flow: insert the plug-in, save a moment later, reopen. The restored instance plays 40 s of music and
// learns the balance as a new instance does, at either rate.
TEST(StateChunkRestore, AStateSavedTwoSecondsIntoLearningLearnsOnFromMusic)
{
  const TestAudio piano = ReadTestAudio("piano-phrase.wav");
  ASSERT_EQ(piano.channels, 2);
  for (const double rate : {44100.0, 48000.0})
  {
    SCOPED_TRACE(testing::Message() << rate << " Hz");
    HostDriver saver(&QuilloTarvelProbe::Create), restored(&QuilloTarvelProbe::Create),
        fresh(&QuilloTarvelProbe::Create);
    for (HostDriver* d : {&saver, &restored, &fresh})
    {
      d->SetChannels(2, 2);
      d->SetupProcessing(rate, kBlock);
    }
    std::size_t at = 0;
    play(saver, 2.0, music(piano, at));
    IByteChunk state;
    ASSERT_TRUE(saver.GetState(state));

    ASSERT_GT(restored.SetState(state), 0);
    play(restored, 40.0, music(piano, at));
    std::size_t fromStart = 0;
    play(fresh, 40.0, music(piano, fromStart));
    for (auto [what, driver] : {std::pair{"restored", &restored}, std::pair{"fresh", &fresh}})
    {
      QuilloTarvelProbe& p = QuilloTarvelProbe::Of(*driver);
      std::array<double, 6> gains{};
      for (int b = 0; b < 6; ++b)
        gains[static_cast<std::size_t>(b)] = p.mLearner->getBandGain(b);
      const double highPass = p.mLearner->getHighPassFreq();
      std::printf("%.0f Hz, %s: gains %+.2f / %+.2f / %+.2f / %+.2f / %+.2f / %+.2f dB, high-pass %.0f Hz\n", rate,
                  what, gains[0], gains[1], gains[2], gains[3], gains[4], gains[5], highPass);
      EXPECT_FALSE(p.mLearnHarmonics.load() || p.mLearnBalance.load()) << what;
      EXPECT_GE(std::count_if(gains.begin(), gains.end(), [](double g) { return g != 0.0; }), 3) << what;
      // The learned high-pass is in the chain, after the cut and balance bands.
      const int hpBand = std::clamp(p.mFoundFilterCount.load(), 0, 27) + 6;
      if (highPass > 20)
      {
        EXPECT_TRUE(p.mBands[hpBand]->isEnabled() && p.mBands[hpBand]->getType() == 2) << what;
      }
    }
  }
}

namespace
{
// Saved states beside the 48 kHz ones: at 44.1, 96 and 192 kHz, from noise, music and speech, learned or saved two
// seconds into learning.
struct StateAtRate
{
  const char* what;
  Saved saved;
  bool learned; // learning had ended, else it was saved two seconds in
};

const std::vector<StateAtRate>& statesAtOtherRates()
{
  static const std::vector<StateAtRate> made = []
  {
    const TestAudio piano = ReadTestAudio("piano-phrase.wav");
    const TestAudio speech = ReadTestAudio("speech.wav");
    // The clips play at the host's rate whatever their own: music and speech still, a little higher or lower.
    const auto learned = [](double rate, const Fill& fill)
    {
      auto host = newHost(rate);
      play(*host, 120.0, fill, nullptr, [&] { return learningDone(*host); });
      return save(*host);
    };
    const auto early = [](double rate, const Fill& fill)
    {
      auto host = newHost(rate);
      play(*host, 2.0, fill);
      return save(*host);
    };
    std::vector<StateAtRate> states;
    ResonantNoise noise44(44100.0), noise192(192000.0), noise96(96000.0);
    std::size_t pianoAt = 0, speechAt = 0;
    states.push_back({"noise at 44.1 kHz, learned", learned(44100.0, noise(noise44)), true});
    states.push_back({"noise at 192 kHz, learned", learned(192000.0, noise(noise192)), true});
    states.push_back({"noise at 96 kHz, two seconds in", early(96000.0, noise(noise96)), false});
    states.push_back({"music at 96 kHz, learned", learned(96000.0, music(piano, pianoAt)), true});
    pianoAt = 0;
    states.push_back({"music at 192 kHz, two seconds in", early(192000.0, music(piano, pianoAt)), false});
    states.push_back({"speech at 44.1 kHz, learned", learned(44100.0, music(speech, speechAt)), true});
    speechAt = 0;
    states.push_back({"speech at 192 kHz, learned", learned(192000.0, music(speech, speechAt)), true});
    speechAt = 0;
    states.push_back({"speech at 96 kHz, two seconds in", early(96000.0, music(speech, speechAt)), false});
    return states;
  }();
  return made;
}

// The parsed text of a state chunk, to edit.
nlohmann::json textOf(const IByteChunk& state) { return nlohmann::json::parse(ReadStateChunkText(state, 0).text); }

// The chunk of `state` with the value at `pointer` replaced by `value`, or by the literal text `literal` where no
// JSON number can stand (NaN, Infinity, a number beyond a double's range).
IByteChunk edited(const nlohmann::json& state, const std::string& pointer, const nlohmann::json& value,
                  const std::string& literal = "")
{
  nlohmann::json j = state;
  j[nlohmann::json::json_pointer(pointer)] = literal.empty() ? value : nlohmann::json("@literal@");
  std::string text = j.dump();
  if (!literal.empty())
    text.replace(text.find("\"@literal@\""), 11, literal);
  return chunkOf(text);
}

#ifdef TARVEL_HOST_PROGRAM
// The command-line program on a short stereo file at 48 kHz with --state-in `state`: its exit code, its standard
// error and whether it left an output file.
struct ProgramRun
{
  int code = -1;
  std::string err;
  bool output = false;
};

ProgramRun runWithState(const IByteChunk& state)
{
  namespace fs = std::filesystem;
  static const fs::path dir = []
  {
    fs::path d = fs::temp_directory_path() / ("tarvel-state-limits-" + std::to_string(::getpid()));
    fs::create_directories(d);
    std::vector<float> frames(48000);
    for (std::size_t i = 0; i < frames.size(); ++i)
      frames[i] = 0.1f * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open((d / "in.wav").c_str(), SFM_WRITE, &info);
    sf_writef_float(file, frames.data(), static_cast<sf_count_t>(frames.size() / 2));
    sf_close(file);
    return d;
  }();
  fs::remove(dir / "out.wav");
  if (!WriteFileBytes((dir / "in.state").string(), state))
  {
    ADD_FAILURE() << "cannot write " << dir / "in.state";
    return {};
  }
  const std::string command =
      ShellQuote(TARVEL_HOST_PROGRAM) + " -q " + ShellQuote((dir / "in.wav").string()) + " -o " +
      ShellQuote((dir / "out.wav").string()) + " --state-in " + ShellQuote((dir / "in.state").string()) + " --log " +
      ShellQuote((dir / "run.log").string()) + " >/dev/null 2>" + ShellQuote((dir / "stderr.txt").string());
  const int status = std::system(command.c_str());
  ProgramRun run;
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = ReadWholeFile(dir / "stderr.txt");
  run.output = fs::exists(dir / "out.wav");
  return run;
}
#endif
} // namespace

// A state the plug-in could not have written is refused whole wherever it comes from: the host's state call, a
// user preset loaded from the editor, a VST3 host's setState on the built module, and the command-line program's
// --state-in, which names the file and the field before any output. The instance keeps what it had. The states the
// plug-in writes, at every rate, from noise, music and speech, saved early or learned, load and read back unchanged.
TEST(StateChunkLimits, ValuesThePluginNeverWritesAreRefusedWholeAndItsOwnStatesLoad)
{
  const States& s = states();
  const nlohmann::json learned = textOf(s.noise.state);
  ASSERT_FALSE(learned["learningState"]["harmonicFinder"]["filtersData"].empty());
  const std::string band = "/learningState/balanceEQ/bands/";
  const std::string filter = "/learningState/harmonicFinder/filtersData/0/";
  IByteChunk binaryNaN;
  for (const double value : {100.0, std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0, 0.0, 0.0})
    binaryNaN.Put(&value);

  struct Row
  {
    std::string what;
    IByteChunk state;
    std::string field; // the first fault, or empty for a state the plug-in takes
  };
  std::vector<Row> rows = {
      // Out of range.
      {"a band 1e30 dB loud", edited(learned, band + "0/gainDB", 1e30), "learningState.balanceEQ.bands[0].gainDB"},
      {"a cut deeper than the learner's", edited(learned, band + "3/gainDB", -12.5),
       "learningState.balanceEQ.bands[3].gainDB"},
      {"a negative frequency", edited(learned, band + "1/freq", -5), "learningState.balanceEQ.bands[1].freq"},
      {"a band moved onto another's centre", edited(learned, band + "1/freq", 800.0),
       "learningState.balanceEQ.bands[1].freq"},
      {"a negative Q", edited(learned, band + "2/q", -1), "learningState.balanceEQ.bands[2].q"},
      {"a resonant Q", edited(learned, band + "2/q", 8.0), "learningState.balanceEQ.bands[2].q"},
      {"a type the plug-in has not", edited(learned, band + "4/filterType", 99),
       "learningState.balanceEQ.bands[4].filterType"},
      {"a low-pass where a peak belongs", edited(learned, band + "1/filterType", 0),
       "learningState.balanceEQ.bands[1].filterType"},
      {"a high-pass below 1 Hz", edited(learned, "/learningState/balanceEQ/hpFreq", 0.5),
       "learningState.balanceEQ.hpFreq"},
      {"a high-pass above any rate's half", edited(learned, "/learningState/balanceEQ/hpFreq", 250000.0),
       "learningState.balanceEQ.hpFreq"},
      {"a negative threshold", edited(learned, "/learningState/harmonicFinder/dynThreshold", -0.001),
       "learningState.harmonicFinder.dynThreshold"},
      {"a filter 2e9 bins up", edited(learned, filter + "centerBin", 2000000000),
       "learningState.harmonicFinder.filtersData[0].centerBin"},
      {"a filter below the spectrum", edited(learned, filter + "centerBin", -2000000000),
       "learningState.harmonicFinder.filtersData[0].centerBin"},
      {"a filter no bin wide", edited(learned, filter + "binsBW", 0),
       "learningState.harmonicFinder.filtersData[0].binsBW"},
      {"a filter of level 0", edited(learned, filter + "level", 0.0),
       "learningState.harmonicFinder.filtersData[0].level"},
      {"a cut deeper than the finder's", edited(learned, filter + "level", 1e30),
       "learningState.harmonicFinder.filtersData[0].level"},
      // Not numbers a double holds: a JSON writer's NaN and Infinity, a number that overflows.
      {"NaN gain", edited(learned, band + "0/gainDB", {}, "NaN"), "learningState.balanceEQ.bands[0].gainDB"},
      {"infinite gain", edited(learned, band + "5/gainDB", {}, "1e999"), "learningState.balanceEQ.bands[5].gainDB"},
      {"minus infinity level", edited(learned, filter + "level", {}, "-Infinity"),
       "learningState.harmonicFinder.filtersData[0].level"},
      {"NaN in the binary form", binaryNaN, "\"Tonal Shaping\" in the binary form (bytes 8 to 15)"},
      // What the plug-in writes.
      {"noise at 48 kHz, learned", s.noise.state, ""},
      {"music at 48 kHz, learned", s.music.state, ""},
      {"music at 48 kHz, two seconds in", s.duringLearning.state, ""},
      {"music at 48 kHz, learning stopped early", s.stoppedEarly.state, ""},
      {"music at 48 kHz, as the balance run ended", s.runEnded.state, ""},
  };
  for (const StateAtRate& other : statesAtOtherRates())
  {
    EXPECT_EQ(other.saved.learning, !other.learned) << other.what;
    rows.push_back({other.what, other.saved.state, ""});
  }

  int presets = 0;
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.what);
    const bool refused = !row.field.empty();

    // The host's state call, into an instance that holds the music state.
    auto host = newHost();
    ASSERT_GT(host->SetState(s.music.state), 0);
    IByteChunk before, after;
    ASSERT_TRUE(host->GetState(before));
    QuilloTarvelProbe& p = QuilloTarvelProbe::Of(*host);
    const auto fault = p.CheckStateChunk(row.state, 0);
    EXPECT_EQ(fault ? fault->field : "", row.field) << (fault ? fault->describe() : "");
    const int result = host->SetState(row.state);
    ASSERT_TRUE(host->GetState(after));
    if (refused)
    {
      EXPECT_EQ(result, -1);
      EXPECT_TRUE(after.IsEqual(before)) << "the instance changed";
    }
    else
    {
      EXPECT_EQ(result, row.state.Size());
      EXPECT_TRUE(after.IsEqual(row.state)) << "read back otherwise:\n"
                                            << ReadStateChunkText(row.state, 0).text << "\n"
                                            << ReadStateChunkText(after, 0).text;
    }

    // A user preset loaded from the editor: it says why, and nothing changes.
    const std::string name = "limits " + std::to_string(++presets);
    IByteChunk file;
    ProgramFile::Write(file, p.GetUniqueID(), ProgramFile::DecimalVersion(p.GetPluginVersion()), p.NParams(), name,
                       row.state);
    ASSERT_TRUE(WriteFileBytes(p.UserFolder() + "/" + name + ".fxp", file));
    ASSERT_GT(host->SetState(s.music.state), 0);
    std::string why;
    EXPECT_EQ(p.LoadUserPreset(name, &why), !refused) << why;
    ASSERT_TRUE(host->GetState(after));
    if (refused)
    {
      EXPECT_NE(why.find(row.field + " is "), std::string::npos) << why;
      EXPECT_TRUE(after.IsEqual(before)) << "the instance changed";
    }
    else
      EXPECT_TRUE(after.IsEqual(row.state));

#ifdef TARVEL_VST3_MODULE
    // A VST3 host's setState on the built module, into an instance that holds the music state.
    ModuleInstance module;
    ASSERT_TRUE(module.started()) << TARVEL_VST3_MODULE;
    ASSERT_TRUE(module.setState(s.music.state));
    const IByteChunk moduleBefore = module.getState();
    EXPECT_EQ(module.setState(row.state), !refused);
    EXPECT_TRUE(module.getState().IsEqual(refused ? moduleBefore : withBypassOff(row.state)));
#endif

#ifdef TARVEL_HOST_PROGRAM
    // The command-line program: its input error (exit code 3) names the file and the field, and no output is left.
    const ProgramRun run = runWithState(row.state);
    if (refused)
    {
      EXPECT_EQ(run.code, 3) << run.err;
      EXPECT_NE(run.err.find("in.state: the plug-in refuses this state: " + row.field + " is "), std::string::npos)
          << run.err;
      EXPECT_FALSE(run.output);
    }
    else
    {
      EXPECT_EQ(run.code, 0) << run.err;
      EXPECT_TRUE(run.output);
    }
#endif
  }
}
