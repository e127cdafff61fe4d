#include "platform/FileBytes.h"
#include "platform/HostDriver.h"
#include "plugin/StateChunkFrame.h"
#include "tests/plugin/QuilloTarvelProbe.h"

#include <array>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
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
      {"number too large", R"({"params":[{"name":"Bypass","value":1e999}]})", true, {}},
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
    bands += (b ? "," : "") + std::string(text);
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
// An instance that has learned before: every band of the learned region on, at a frequency that marks it.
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
} // namespace

TEST(StateChunk, FinderNeedsBothItsListAndThresholdButTheCountStandsAlone)
{
  for (const char* part : {R"("filtersData":[{"binsBW":9,"centerBin":9,"level":9.0}])", R"("dynThreshold":0.5)"})
  {
    QuilloTarvelProbe p;
    p.ReadStateChunk(chunkOf(R"({"learningState":{)" + kFinderWithTwoFilters + "}}"), 0);
    ASSERT_EQ(p.mHarmonicFinder->getFoundFilters().size(), 2u);
    markLearnedRegion(p);

    p.ReadStateChunk(chunkOf(R"({"learningState":{"harmonicFinder":{"foundFilters":9,)" + std::string(part) + "}}}"),
                     0);
    EXPECT_EQ(p.mFoundFilterCount.load(), 9) << part;
    EXPECT_EQ(p.mHarmonicFinder->getFoundFilters().size(), 2u) << part;
    EXPECT_EQ(p.mHarmonicFinder->getFoundFilters()[0].centerBin, 100) << part;
    EXPECT_EQ(p.mHarmonicFinder->getDynThreshold(), 0.001) << part;
    for (int i = 0; i < QuilloTarvel::kNumLearnedBands; ++i)
      EXPECT_EQ(p.mBands[i]->getFrequency(), 1000 + i) << part << " band " << i;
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
    EXPECT_GT(driver.SetState(chunkOf(R"({"learningState":{)" + kFinderWithTwoFilters + "}}")), 0);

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
      EXPECT_EQ(p.mBands[i]->getFrequency(), 1000 + i) << rate << " band " << i;
  }
}

TEST(StateChunk, CentreBinsFarOutsideTheSpectrumGiveBandsTheChainSurvives)
{
  HostDriver driver(&QuilloTarvelProbe::Create);
  driver.SetChannels(2, 2);
  driver.SetupProcessing(96000.0, 64);
  QuilloTarvelProbe& p = QuilloTarvelProbe::Of(driver);
  driver.SetState(chunkOf(R"({"learningState":{"harmonicFinder":{"dynThreshold":0.001,"foundFilters":2,)"
                          R"("filtersData":[{"binsBW":4,"centerBin":2000000000,"level":1.0},)"
                          R"({"binsBW":4,"centerBin":-2000000000,"level":1.0}]},)"
                          R"("mLearnBalance":false,"mLearnHarmonics":false}})"));
  EXPECT_EQ(p.mBands[0]->getFrequency(), std::numeric_limits<int>::max());
  EXPECT_EQ(p.mBands[1]->getFrequency(), std::numeric_limits<int>::lowest());
  std::vector<double> left(64, 0.5), right(64, -0.5);
  double* channels[2] = {left.data(), right.data()};
  driver.Process(channels, channels, 64);
  for (int i = 0; i < 64; ++i)
    EXPECT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << i;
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
  const int kTypes[] = {4, 6, 4, 4, 8, 4}; // peak, low shelf, high shelf: designs with a Q and a gain
  for (const Case& c : cases)
  {
    QuilloTarvelProbe p;
    markLearnedRegion(p);
    p.mTonalAmount.store(0.5);
    std::string bands;
    for (int b = 0; b < 6; ++b)
      bands +=
          (b ? "," : "") +
          nlohmann::json{{"filterType", kTypes[b]}, {"freq", 200.7 * (b + 1)}, {"gainDB", gains[b]}, {"q", 0.5 + b}}
              .dump();
    const std::string text = R"({"learningState":{"balanceEQ":{"bands":[)" + bands + R"(],"hpFreq":)" + c.hpFreq +
                             R"(},"harmonicFinder":{"foundFilters":)" + std::to_string(c.foundFilters) + "}}}";
    p.ReadStateChunk(chunkOf(text), 0);

    for (int b = 0; b < 6; ++b)
    {
      EXPECT_EQ(p.mLearner->getBandGain(b), gains[b]) << text;
      eqBand& band = *p.mBands[c.firstBand + b];
      if (gains[b] == 0)
      {
        EXPECT_EQ(band.getFrequency(), 1000 + c.firstBand + b) << text;
        continue;
      }
      EXPECT_TRUE(band.isEnabled());
      EXPECT_EQ(band.getType(), kTypes[b]) << text;
      EXPECT_EQ(band.getFrequency(), static_cast<int>(200.7 * (b + 1))) << text;
      EXPECT_DOUBLE_EQ(band.getQ(), 0.5 + b) << text;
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
      EXPECT_EQ(hp.getFrequency(), 1000 + c.firstBand + 6) << text;
    // A read never switches a band off.
    for (int i = 0; i < QuilloTarvel::kNumLearnedBands; ++i)
      EXPECT_TRUE(p.mBands[i]->isEnabled()) << text << " band " << i;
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
    mSeed = mSeed * 6364136223846793005ULL + 1442695040888963407ULL;
    const double white = static_cast<double>(mSeed >> 11) / 9007199254740992.0 * 2 - 1;
    mPink[0] = 0.99765 * mPink[0] + white * 0.0990460;
    mPink[1] = 0.96300 * mPink[1] + white * 0.2965164;
    mPink[2] = 0.57000 * mPink[2] + white * 1.0526913;
    const double x = (mPink[0] + mPink[1] + mPink[2] + white * 0.1848) * 0.1;
    const double y = mB[0] * x + mZ[0];
    mZ[0] = mB[1] * x - mA[0] * y + mZ[1];
    mZ[1] = mB[2] * x - mA[1] * y;
    return y;
  }

private:
  std::uint64_t mSeed = 12345;
  std::array<double, 3> mPink{}, mB{};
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
