#include "platform/HostDriver.h"
#include "tests/plugin/QuilloTarvelProbe.h"
#include "tests/stress/StressRun.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>
#include <vector>

namespace
{
std::vector<unsigned char> Bytes(const IByteChunk& chunk) { return {chunk.GetData(), chunk.GetData() + chunk.Size()}; }

std::vector<char> FileBytes(const std::string& path)
{
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A state with something learned: the default state with three found filters (cut bands 0 to 2), two
// balance bands and both learning phases off written into its text, so that the finder's list, the cut bands and the
// learned balance are not at their defaults.
IByteChunk LearnedState(int variant = 0)
{
  HostDriver driver(&QuilloTarvelProbe::Create);
  IByteChunk chunk;
  driver.GetState(chunk);
  std::int32_t length = 0;
  std::memcpy(&length, chunk.GetData(), sizeof length);
  nlohmann::json state = nlohmann::json::parse(std::string(reinterpret_cast<const char*>(chunk.GetData()) + 4, length));
  auto& finder = state["learningState"]["harmonicFinder"];
  // Levels (linear) above the threshold, as the finder finds them: each gives a cut.
  finder["dynThreshold"] = 0.001;
  finder["filtersData"] = nlohmann::json::array({{{"binsBW", 3}, {"centerBin", 232}, {"level", 0.095}},
                                                 {{"binsBW", 6}, {"centerBin", 511}, {"level", 0.0425}},
                                                 {{"binsBW", 1}, {"centerBin", 1400}, {"level", 0.02}}});
  finder["foundFilters"] = 3;
  if (variant == 1)
  {
    // Two filters elsewhere, so that both the found count and the cut bands differ.
    finder["filtersData"] = nlohmann::json::array(
        {{{"binsBW", 2}, {"centerBin", 90}, {"level", 0.07}}, {{"binsBW", 4}, {"centerBin", 2000}, {"level", 0.035}}});
    finder["foundFilters"] = 2;
  }
  // Learning done: no block changes the learned region by itself.
  state["learningState"]["mLearnHarmonics"] = false;
  state["learningState"]["mLearnBalance"] = false;
  auto& bands = state["learningState"]["balanceEQ"]["bands"];
  bands[1]["gainDB"] = 2.5;
  bands[4]["gainDB"] = -3.0;
  const std::string text = state.dump();
  IByteChunk learned;
  const auto size = static_cast<std::int32_t>(text.size());
  learned.PutBytes(&size, sizeof size);
  learned.PutBytes(text.data(), size);
  return learned;
}
} // namespace

// Write, read into a fresh instance, write again: the same bytes, round after round, with parameters changed
// between rounds, both through the host's state and through a program file.
TEST(StateRounds, WriteReadWriteIsByteIdentical)
{
  constexpr int kRounds = 1000;
  Stress::UseOwnDataFolder();
  IByteChunk state;
  {
    // The learned state as the plug-in writes it.
    HostDriver writer(&CreatePluginInstance);
    ASSERT_GE(writer.SetState(LearnedState()), 1);
    ASSERT_TRUE(writer.GetState(state));
  }
  std::mt19937 random(11);
  std::uniform_real_distribution<double> value(0.0, 1.0);
  for (int round = 0; round < kRounds; ++round)
  {
    HostDriver fresh(&CreatePluginInstance);
    ASSERT_GE(fresh.SetState(state), 1) << "round " << round;
    IByteChunk again;
    ASSERT_TRUE(fresh.GetState(again));
    ASSERT_EQ(Bytes(again), Bytes(state)) << "round " << round;
    // The next round carries a new value of one parameter.
    fresh.SetParameter(static_cast<int>(random() % 6), value(random));
    ASSERT_TRUE(fresh.GetState(state));
  }

  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tarvel-state-rounds";
  std::filesystem::create_directories(folder);
  const std::string first = (folder / "first.fxp").string(), second = (folder / "second.fxp").string();
  for (int round = 0; round < kRounds / 10; ++round)
  {
    HostDriver writer(&CreatePluginInstance);
    writer.SetState(state);
    writer.SetParameter(static_cast<int>(random() % 6), value(random));
    ASSERT_TRUE(writer.SaveProgramFile(first));
    HostDriver reader(&CreatePluginInstance);
    ASSERT_TRUE(reader.LoadProgramFile(first)) << "round " << round;
    ASSERT_TRUE(reader.SaveProgramFile(second));
    ASSERT_EQ(FileBytes(first), FileBytes(second)) << "round " << round;
    ASSERT_TRUE(reader.GetState(state));
  }
  std::filesystem::remove_all(folder);
}

namespace
{
// What a block sees of the state: the parameter values and the learned region's set-up (band on, type,
// frequency) with the found count. A state read that overlapped a block would show a mix of two of these.
struct Seen
{
  std::array<double, 6> params{};
  std::int32_t found = 0;
  std::array<int, QuilloTarvel::kNumLearnedBands * 3> bands{};
  bool operator==(const Seen&) const = default;
};

class TearProbe final : public QuilloTarvelProbe
{
public:
  static Plugin* Create(const InstanceInfo& info) { return new TearProbe(info); }
  explicit TearProbe(const InstanceInfo& info) : QuilloTarvelProbe(info) {}

  Seen Look()
  {
    Seen seen;
    for (int i = 0; i < 6; ++i)
      seen.params[static_cast<std::size_t>(i)] = GetParam(i)->Value();
    seen.found = mFoundFilterCount.load();
    for (int b = 0; b < kNumLearnedBands; ++b)
    {
      const eqBand& band = *mBands[static_cast<std::size_t>(b)];
      seen.bands[static_cast<std::size_t>(3 * b)] = band.isEnabled();
      seen.bands[static_cast<std::size_t>(3 * b + 1)] = band.getType();
      seen.bands[static_cast<std::size_t>(3 * b + 2)] = band.getFrequency();
    }
    return seen;
  }

  // Looks at the state at the start and the end of every block that runs (one that passes through dry does
  // not look at the state at all).
  void ProcessBlock(double** inputs, double** outputs, int nFrames) override
  {
    if (!mBlockGate.tryEnter())
    {
      QuilloTarvel::ProcessBlock(inputs, outputs, nFrames);
      return;
    }
    const BlockGate::Entered entered(mBlockGate);
    Check();
    QuilloTarvel::ProcessBlock(inputs, outputs, nFrames);
    Check();
  }

  std::array<Seen, 2> expected;
  std::atomic<std::int64_t> checked{0};
  std::atomic<std::int64_t> torn{0};
  Seen firstTorn; // audio thread until the test joins it

private:
  void Check()
  {
    const Seen seen = Look();
    if (!(seen == expected[0] || seen == expected[1]))
    {
      if (torn++ == 0)
        firstTorn = seen;
    }
    ++checked;
  }
};
} // namespace

// Two states restored in turn, as fast as the host thread can, while the audio thread runs blocks: every
// block sees one whole state, never part of each.
TEST(StateConcurrency, StateReadDuringProcessingNeverTears)
{
  Stress::UseOwnDataFolder();
  // Two whole states, both with learning off, that differ in every part a block reads.
  IByteChunk states[2];
  for (int k = 0; k < 2; ++k)
  {
    HostDriver maker(&QuilloTarvelProbe::Create);
    maker.SetState(LearnedState(k));
    for (int i = 0; i < 4; ++i)
      maker.SetParameter(i, k == 0 ? 0.2 + 0.1 * i : 0.9 - 0.15 * i);
    maker.SetParameter(4, k);
    maker.GetState(states[k]);
  }

  HostDriver driver(&TearProbe::Create);
  auto& probe = static_cast<TearProbe&>(driver.GetPlugin());
  driver.SetChannels(2, 2);
  driver.SetupProcessing(48000.0, 64);
  // The looks to expect: each state as a restore leaves it (every band the state does not set up off).
  for (int round = 0; round < 3; ++round)
    for (int k = 0; k < 2; ++k)
    {
      driver.SetState(states[k]);
      probe.expected[static_cast<std::size_t>(k)] = probe.Look();
    }
  ASSERT_FALSE(probe.expected[0] == probe.expected[1]);
  // The learned region is part of what a block must see whole.
  ASSERT_GT(probe.expected[0].found, 0);

  std::atomic<bool> stop{false};
  std::atomic<std::int64_t> reads{0};
  std::thread host(
      [&]
      {
        for (int k = 0; !stop; k = 1 - k)
        {
          driver.SetState(states[k]);
          ++reads;
        }
      });
  std::vector<float> l(64, 0.1f), r(64, -0.1f);
  const float* in[2] = {l.data(), r.data()};
  float* out[2] = {l.data(), r.data()};
  while (reads < 400 || probe.checked < 2000)
    driver.Process(in, out, 64);
  stop = true;
  host.join();
  EXPECT_EQ(probe.torn.load(), 0) << "of " << probe.checked.load() << " looks at the state";
  if (probe.torn.load() > 0)
  {
    const Seen& t = probe.firstTorn;
    for (int k = 0; k < 2; ++k)
    {
      const Seen& e = probe.expected[static_cast<std::size_t>(k)];
      for (std::size_t i = 0; i < 6; ++i)
        if (t.params[i] != e.params[i])
          ADD_FAILURE() << "state " << k << ": parameter " << i << " is " << t.params[i] << ", not " << e.params[i];
      if (t.found != e.found)
        ADD_FAILURE() << "state " << k << ": found " << t.found << ", not " << e.found;
      for (std::size_t i = 0; i < t.bands.size(); ++i)
        if (t.bands[i] != e.bands[i])
          ADD_FAILURE() << "state " << k << ": band " << i / 3 << " field " << i % 3 << " is " << t.bands[i] << ", not "
                        << e.bands[i];
    }
  }
}
