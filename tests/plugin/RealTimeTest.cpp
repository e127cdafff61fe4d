#include "platform/MessageTag.h"
#include "plugin/QuilloTarvel.h"
#include "tests/plugin/QuilloTarvelProbe.h"
#include "tests/stress/AudioLoop.h"
#include "tests/stress/HostMainThread.h"
#include "tests/stress/HostedPlugin.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/RealTimeCounter.h"

#ifdef TARVEL_VST3_MODULE
#include "tests/vst3/Vst3TestHost.h"
#endif

#include <cmath>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <sstream>
#include <vector>

using namespace Stress;

namespace
{
// The audio call over a whole learning run and after it, hosted from the outside as a DAW hosts the plug-in:
// music at a real-time pace (four times real time, so that the learner's own threads keep up as they would in
// a host), the host's main thread reading the state every 20 ms and, where there is a page, ticking the editor.
// What the run goes through, in this order:
//   - "Constant loudness" switched on before activation; the first block after activation;
//   - the first learning run to its end: harmonic phase, the hand-over to the balance analysis, the placing;
//   - a second of the learned sound with changes that come with the blocks ("Constant loudness" off and on,
//     the two learned amounts);
//   - a second with bypass switched with the blocks, by the host's bypass and by "Bypass": bypassed blocks play
//     the framework's dry delay, and the blocks after them the chain again;
//   - the state written and read on the host's main thread while blocks run;
//   - with the host driver, a learning restart from the page (tag -900, "1") and the second learning run to its
//     end; the VST3 module has no editor view, so there the state the instance had before it learned (both
//     learning flags on) is read instead, as a host restores an unlearned preset;
//   - two seconds after that.
struct Case
{
  HostKind host;
  double rate;
  int blockSize;
};

void PrintTo(const Case& c, std::ostream* out)
{
  *out << NameOf(c.host) << ", " << c.rate << " Hz, " << c.blockSize << " frames";
}

constexpr double kSpeed = 4.0;
// More than any learning run takes on the demo clip (15 to 20 s of audio).
constexpr double kLongestLearningSeconds = 90.0;

// The counts of the run by stage and learning phase (as the host last read it), and the first block of each row
// that did each kind of thing it should not.
class Ledger
{
public:
  void Add(const std::string& stage, LearningPhase phase, const AudioLoop::Block& block)
  {
    const std::string row = block.index == 0 ? "first block after activation" : stage + ", " + NameOf(phase);
    Row& r = mRows.try_emplace(row, Row{mRows.size(), 0, {}, 0}).first->second;
    ++r.blocks;
    r.counts += block.counts;
    mTotal += block.counts;
    const RealTimeCounts& c = block.counts;
    const unsigned kinds = (c.allocations() > 0 ? 1u : 0u) | (c.lockCalls > 0 ? 2u : 0u) |
                           (c.allWaits() > 0 ? 4u : 0u) | (c.threadStarts > 0 ? 8u : 0u);
    if ((kinds & ~r.kindsShown) != 0)
    {
      r.kindsShown |= kinds;
      std::ostringstream text;
      text << "block " << block.index << " at " << block.startSeconds << " s (" << row << "): " << c.text();
      mFirstBlocks.push_back(text.str());
    }
  }
  const RealTimeCounts& Total() const { return mTotal; }
  std::string Text() const
  {
    std::vector<std::pair<std::size_t, std::string>> rows;
    for (const auto& [name, row] : mRows)
      rows.emplace_back(row.order, "  " + name + " (" + std::to_string(row.blocks) + " blocks): " + row.counts.text());
    std::sort(rows.begin(), rows.end());
    std::string text;
    for (const auto& row : rows)
      text += row.second + "\n";
    for (const std::string& block : mFirstBlocks)
      text += "  " + block + "\n";
    return text;
  }

private:
  struct Row
  {
    std::size_t order;
    std::int64_t blocks;
    RealTimeCounts counts;
    unsigned kindsShown; // the kinds of fault whose first block is listed
  };
  std::map<std::string, Row> mRows;
  RealTimeCounts mTotal;
  std::vector<std::string> mFirstBlocks;
};

// The run's audio loop and the host's main thread beside it. The first block after activation plays before the
// main thread starts, so that no state read can make it pass its input through.
class RealTimeRun
{
public:
  RealTimeRun(HostedPlugin& plugin, const Case& c) : mLoop(plugin, c.rate, c.blockSize, kSpeed)
  {
    mLedger.Add("", LearningPhase::kUnknown, mLoop.Play());
    mMain = std::make_unique<HostMainThread>(plugin, plugin.HasEditor());
  }

  // Plays blocks until `done` holds (checked before each block; never when null) or `seconds` of audio have
  // played; false when time ran out. `change` gives each block's parameter change from the stage's time.
  bool PlayUntil(const std::string& stage, double seconds, const std::function<bool()>& done,
                 const std::function<BlockChange(double)>& change = nullptr)
  {
    const double start = mLoop.PlayedSeconds();
    while (!done || !done())
    {
      const double t = mLoop.PlayedSeconds() - start;
      if (t >= seconds)
        return false;
      const LearningPhase phase = mMain->Phase();
      mLedger.Add(stage, phase, mLoop.Play(change ? change(t) : BlockChange{}));
    }
    return true;
  }
  void PlayFor(const std::string& stage, double seconds, const std::function<BlockChange(double)>& change = nullptr)
  {
    PlayUntil(stage, seconds, nullptr, change);
  }
  // Posts `call` to the host's main thread and plays until it is done and the host has read the state anew.
  void PlayWhile(const std::string& stage, std::function<void()> call)
  {
    mMain->Post(std::move(call));
    PlayUntil(stage, kLongestLearningSeconds, [this] { return !mMain->Busy(); });
    const std::int64_t reads = mMain->Reads();
    PlayUntil(stage, kLongestLearningSeconds, [&] { return mMain->Reads() > reads + 1; });
  }
  // Plays a learning run to its end: until the host reads a learning phase, then until it reads none.
  bool PlayLearningRun(const std::string& stage)
  {
    return PlayUntil(stage, kLongestLearningSeconds, [this] { return mMain->Phase() != LearningPhase::kIdle; }) &&
           PlayUntil(stage, kLongestLearningSeconds, [this] { return mMain->Phase() == LearningPhase::kIdle; });
  }

  const Ledger& Counts() const { return mLedger; }

private:
  AudioLoop mLoop;
  Ledger mLedger;
  std::unique_ptr<HostMainThread> mMain; // ends first: it closes the editor
};

class RealTimeAudioCall : public testing::TestWithParam<Case>
{
};

std::string Name(const testing::TestParamInfo<Case>& info)
{
  return std::string(info.param.host == HostKind::kVst3Module ? "Vst3Module" : "HostDriver") + "_" +
         std::to_string(static_cast<int>(info.param.rate)) + "Hz_" + std::to_string(info.param.blockSize) + "Frames";
}
} // namespace

// Inside the plug-in's audio call, from the first block after activation through a whole learning run, a state
// read, a restart and a second learning run: no allocation, no wait for another thread, no thread start; and
// no restart request from the audio thread (a VST3 host expects restartComponent on its main thread).
TEST_P(RealTimeAudioCall, AudioCallNeverAllocatesWaitsOrStartsAThread)
{
  if (!RealTimeCounter::available())
    GTEST_SKIP() << "not counted in sanitizer builds";
  const Case c = GetParam();
  const std::unique_ptr<HostedPlugin> plugin = HostedPlugin::Make(c.host);
  const std::vector<std::uint8_t> unlearned = plugin->GetState();
  ASSERT_EQ(PhaseOf(unlearned), LearningPhase::kHarmonic) << "a new instance learns from its first audio";
  plugin->SetParameter(HostedPlugin::kConstantLoudness, 1.0);
  ASSERT_TRUE(plugin->Start(c.rate, c.blockSize));

  std::string summary;
  bool learned = false, relearned = true;
  {
    RealTimeRun run(*plugin, c);
    learned = run.PlayLearningRun("first learning run");

    run.PlayFor("learned, changes with the blocks", 1.0,
                [](double t) -> BlockChange
                {
                  if (t < 0.2)
                    return {};
                  if (t < 0.25)
                    return {HostedPlugin::kConstantLoudness, 0.0};
                  if (t < 0.5)
                    return {HostedPlugin::kCorrectiveEq, 0.25 + t};
                  if (t < 0.55)
                    return {HostedPlugin::kConstantLoudness, 1.0};
                  return {HostedPlugin::kTonalShaping, t - 0.3};
                });

    // Each block's change is made just before it; the flag it finds is the one the block before played with.
    int bypassedBlocks = 0;
    run.PlayFor("bypass switched with the blocks", 1.0,
                [&](double t) -> BlockChange
                {
                  bypassedBlocks += plugin->Bypassed() ? 1 : 0;
                  if (t < 0.2)
                    return {HostedPlugin::kHostBypass, 1.0};
                  if (t < 0.4)
                    return {HostedPlugin::kHostBypass, 0.0};
                  if (t < 0.6)
                    return {HostedPlugin::kBypass, 1.0};
                  if (t < 0.8)
                    return {HostedPlugin::kBypass, 0.0};
                  return {};
                });
    EXPECT_GT(bypassedBlocks, 0) << "no block played bypassed";

    std::vector<std::uint8_t> state;
    run.PlayWhile("state written", [&] { state = plugin->GetState(); });
    EXPECT_EQ(PhaseOf(state), LearningPhase::kIdle);
    run.PlayWhile("state read", [&] { EXPECT_TRUE(plugin->SetState(state)); });
    run.PlayFor("after the state read", 1.0);

    if (plugin->HasEditor())
    {
      run.PlayWhile("learning restarted", [&] { plugin->SendPageMessage(kMsgTagLearning, "1"); });
      relearned = run.PlayLearningRun("second learning run");
    }
    else
    {
      // A restored state keeps the learner's restored result: its learning phases end within a few blocks.
      run.PlayWhile("unlearned state read", [&] { EXPECT_TRUE(plugin->SetState(unlearned)); });
    }
    run.PlayFor("learned again", 2.0);
    summary = run.Counts().Text();
    const RealTimeCounts total = run.Counts().Total();
    std::printf("%s, %g Hz, %d frames:\n%s", NameOf(c.host), c.rate, c.blockSize, summary.c_str());
    EXPECT_TRUE(total.clean()) << "inside the audio call: " << total.text() << "\n" << summary;
  }
  EXPECT_TRUE(learned) << "the first learning run did not end within " << kLongestLearningSeconds << " s of audio";
  EXPECT_TRUE(relearned) << "the restarted learning run did not end within " << kLongestLearningSeconds
                         << " s of audio";
  EXPECT_EQ(plugin->RestartRequestsInProcess(), 0) << "restartComponent called inside process(), on the audio thread ("
                                                   << plugin->RestartRequests() << " requests in all)";
  plugin->Stop();
}

INSTANTIATE_TEST_SUITE_P(Hosts, RealTimeAudioCall,
                         testing::Values(Case{HostKind::kVst3Module, 44100.0, 64},
                                         Case{HostKind::kVst3Module, 48000.0, 32},
                                         Case{HostKind::kHostDriver, 44100.0, 64},
                                         Case{HostKind::kHostDriver, 48000.0, 32}),
                         Name);

#ifdef TARVEL_VST3_MODULE
// The counts inside the module's audio call stand for something only when the module's own calls reach the
// counters: creating an instance allocates inside the module, and activating it makes libebur128's meters
// (calloc) and starts threads.
TEST(RealTimeCounterInModule, SeesWhatTheModuleDoes)
{
  if (!RealTimeCounter::available())
    GTEST_SKIP() << "not counted in sanitizer builds";
  vst3test::LoadedModule module(TARVEL_VST3_MODULE);
  ASSERT_EQ(module.error(), "");
  RealTimeCounts created, started;
  {
    RealTimeCounter counter;
    vst3test::Ptr<Steinberg::Vst::IComponent> component = module.createComponent();
    created = counter.counts();
    ASSERT_NE(component, nullptr);
    vst3test::HostApplication host;
    ASSERT_EQ(component->initialize(&host), Steinberg::kResultOk);
    const auto processor = vst3test::query<Steinberg::Vst::IAudioProcessor>(component.get());
    Steinberg::Vst::ProcessSetup setup{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, 64, 48000.0};
    ASSERT_EQ(processor->setupProcessing(setup), Steinberg::kResultOk);
    ASSERT_EQ(component->setActive(true), Steinberg::kResultOk);
    started = counter.counts();
    component->setActive(false);
    component->terminate();
  }
  EXPECT_GT(created.newAllocations, 0u) << created.text();
  EXPECT_GT(started.cAllocations, 0u) << started.text();
  EXPECT_GT(started.threadStarts, 0u) << started.text();
}
#endif

// Outside a learning run's recording the block path allocates nothing once its first blocks have sized the
// buffers: ten seconds of blocks at each rate and block size, rendered in real time as a host's audio thread
// renders and offline (where the block takes the spectra itself), the spectra asked for throughout; the first
// second in the harmonic phase (with constant loudness on from 512 frames), the other nine idle.
TEST(RealTime, BlockPathAllocatesNothingOutsideTheRecording)
{
  for (const bool offline : {false, true})
    for (const double rate : {44100.0, 48000.0, 96000.0})
      for (const int frames : {1, 17, 512, 4096, 8193})
      {
        SCOPED_TRACE(testing::Message() << (offline ? "offline, " : "real time, ") << rate << " Hz, " << frames
                                        << " frames");
        HostDriver driver(&QuilloTarvelProbe::Create);
        driver.SetRenderingOffline(offline);
        driver.SetChannels(2, 2);
        driver.SetupProcessing(rate, frames);
        driver.SetParameterPlain(2, 40.0);
        driver.SetParameterPlain(4, frames >= 512 ? 1.0 : 0.0);
        QuilloTarvelProbe& p = QuilloTarvelProbe::Of(driver);
        p.mLearnBalance.store(false); // the harmonic phase only: no recording

        std::mt19937 random(11);
        std::uniform_real_distribution<double> uniform(-0.25, 0.25);
        std::vector<double> l(static_cast<std::size_t>(frames)), r(l.size()), ol(l.size()), orr(l.size());
        const double* in[2] = {l.data(), r.data()};
        double* out[2] = {ol.data(), orr.data()};
        const auto fill = [&]
        {
          for (std::size_t i = 0; i < l.size(); ++i)
          {
            l[i] = uniform(random);
            r[i] = 0.5 * l[i] + 0.5 * uniform(random);
          }
        };
        // The first blocks prepare the bands and grow the meters' buffers to the block size.
        for (int b = 0; b < 2; ++b)
        {
          fill();
          driver.Process(in, out, frames);
        }
        const long blocksPerSecond = std::max(1L, static_cast<long>(rate) / frames);
        std::size_t harmonicAllocations = 0, idleAllocations = 0;
        for (long b = 0; b < 10 * blocksPerSecond; ++b)
        {
          if (b == blocksPerSecond)
          {
            p.mLearnHarmonics.store(false);
            driver.SetParameterPlain(4, 0.0);
          }
          if (b % 64 == 0)
            fill();
          AllocationCounter counter;
          driver.Process(in, out, frames);
          (b < blocksPerSecond ? harmonicAllocations : idleAllocations) += counter.allocations();
        }
        EXPECT_EQ(harmonicAllocations, 0u);
        EXPECT_EQ(idleAllocations, 0u);
        EXPECT_TRUE(std::isfinite(ol[0]));
      }
}
