#include "platform/HostDriver.h"
#include "tests/plugin/QuilloTarvelProbe.h"
#include "tests/stress/StressRun.h"

#include <array>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <mutex>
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

// A state with something learned: a fresh instance that listened to a few seconds of noise with a strong
// resonance, so that the finder's list, the cut bands and the phase flags are not at their defaults.
IByteChunk LearnedState()
{
  HostDriver driver(&QuilloTarvelProbe::Create);
  driver.SetChannels(2, 2);
  driver.SetupProcessing(44100.0, 1024);
  std::mt19937 random(7);
  std::uniform_real_distribution<double> noise(-0.2, 0.2);
  std::vector<double> l(1024), r(1024);
  const double* in[2] = {l.data(), r.data()};
  double* out[2] = {l.data(), r.data()};
  long t = 0;
  for (int block = 0; block < 44100 * 7 / 1024; ++block)
  {
    for (int i = 0; i < 1024; ++i, ++t)
      l[i] = r[i] = noise(random) + 0.5 * std::sin(2.0 * M_PI * 2500.0 * t / 44100.0);
    driver.Process(in, out, 1024);
  }
  IByteChunk chunk;
  driver.GetState(chunk);
  return chunk;
}
} // namespace

// Write, read into a fresh instance, write again: the same bytes, round after round, with parameters changed
// between rounds, both through the host's state and through a program file.
TEST(StateRounds, WriteReadWriteIsByteIdentical)
{
  constexpr int kRounds = 1000;
  Stress::UseOwnDataFolder();
  IByteChunk state = LearnedState();
  ASSERT_GT(state.Size(), 0);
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
    std::unique_lock<std::recursive_mutex> block(mBlockMutex, std::try_to_lock);
    if (block.owns_lock())
      Check();
    QuilloTarvel::ProcessBlock(inputs, outputs, nFrames);
    if (block.owns_lock())
      Check();
  }

  std::array<Seen, 2> expected;
  std::atomic<std::int64_t> checked{0};
  std::atomic<std::int64_t> torn{0};

private:
  void Check()
  {
    const Seen seen = Look();
    if (!(seen == expected[0] || seen == expected[1]))
      ++torn;
    ++checked;
  }
};
} // namespace

// Two states restored in turn, as fast as the host thread can, while the audio thread runs blocks: every
// block sees one whole state, never part of each.
TEST(StateConcurrency, StateReadDuringProcessingNeverTears)
{
  Stress::UseOwnDataFolder();
  IByteChunk states[2];
  {
    const IByteChunk learned = LearnedState();
    HostDriver maker(&QuilloTarvelProbe::Create);
    maker.SetState(learned);
    static_cast<QuilloTarvel&>(maker.GetPlugin()).StopLearning();
    for (int i = 0; i < 4; ++i)
      maker.SetParameter(i, 0.2 + 0.1 * i);
    maker.GetState(states[0]);
    maker.SetState(learned);
    static_cast<QuilloTarvel&>(maker.GetPlugin()).RestartLearning();
    for (int i = 0; i < 4; ++i)
      maker.SetParameter(i, 0.9 - 0.15 * i);
    maker.SetParameter(4, 1.0);
    maker.GetState(states[1]);
  }

  HostDriver driver(&TearProbe::Create);
  auto& probe = static_cast<TearProbe&>(driver.GetPlugin());
  driver.SetChannels(2, 2);
  driver.SetupProcessing(48000.0, 64);
  // Learning stays off so that no block changes the learned region itself.
  for (int k = 0; k < 2; ++k)
  {
    driver.SetState(states[k]);
    probe.StopLearning();
    probe.expected[static_cast<std::size_t>(k)] = probe.Look();
  }
  ASSERT_FALSE(probe.expected[0] == probe.expected[1]);

  std::atomic<bool> stop{false};
  std::atomic<std::int64_t> reads{0};
  std::thread host(
      [&]
      {
        for (int k = 0; !stop; k = 1 - k)
        {
          driver.SetState(states[k]);
          probe.StopLearning();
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
}
