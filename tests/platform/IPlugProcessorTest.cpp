#include "platform/IPlugProcessor.h"

#include "tests/platform/TestPlugin.h"
#include "tests/support/AllocationCounter.h"

#include <array>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <vector>

namespace
{
// Stereo float buffers with a ramp on the inputs.
struct FloatBlock
{
  explicit FloatBlock(int frames, int channels = 2)
      : in(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(frames))),
        out(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(frames), -9.0f))
  {
    for (std::size_t ch = 0; ch < in.size(); ++ch)
      for (std::size_t i = 0; i < in[ch].size(); ++i)
        in[ch][i] = static_cast<float>(ch + 1) * 0.001f * static_cast<float>(i);
    for (std::size_t ch = 0; ch < in.size(); ++ch)
    {
      inPtrs.push_back(in[ch].data());
      outPtrs.push_back(out[ch].data());
    }
  }
  std::vector<std::vector<float>> in, out;
  std::vector<const float*> inPtrs;
  std::vector<float*> outPtrs;
};

// A plug-in whose block is a pure delay of the latency it reports: through a delay line of its own (which, as
// any plug-in's state, hears only the blocks it processes) or through the framework's dry delay. Either way it
// then overwrites its inputs, as a chain that filters in place does.
class DelayPlugin : public TestPlugin
{
public:
  enum class Delay
  {
    kOwn,
    kFramework,
  };

  explicit DelayPlugin(Delay delay) : mDelay(delay) {}

  void ProcessBlock(double** inputs, double** outputs, int nFrames) override
  {
    ++blocks;
    const auto latency = static_cast<std::size_t>(GetLatency());
    for (std::size_t ch = 0; ch < mHeard.size(); ++ch)
      for (int i = 0; i < nFrames; ++i)
      {
        std::vector<double>& heard = mHeard[ch];
        heard.push_back(inputs[ch][i]);
        inputs[ch][i] = -1.0;
        if (mDelay == Delay::kOwn)
          outputs[ch][i] = heard.size() > latency ? heard[heard.size() - 1 - latency] : 0.0;
      }
    if (mDelay == Delay::kFramework)
      PassThroughDelayed(outputs, nFrames);
  }

private:
  Delay mDelay;
  std::array<std::vector<double>, 2> mHeard;
};

// What happens to the stream at a frame: applied before the first block that starts there or later.
struct StreamEvent
{
  int frame;
  enum
  {
    kBypassOn,
    kBypassOff,
    kLatency,
  } what;
  int latency = 0;
};

struct SwitchedStream
{
  DelayPlugin::Delay delay;
  int hostBlock;  // frames the host hands in each call
  int setupBlock; // the block size set up: longer host blocks arrive in pieces of it
  int latency, otherLatency;
  bool inPlace;
};

// Plays 420 frames of stereo noise through a DelayPlugin in host blocks, with bypass switched on and off and
// the latency changed while processing and while bypassed, and returns what the host heard. Records each
// frame's bypass and latency as the block that carried it met them.
template <typename T>
std::array<std::vector<T>, 2> playSwitchedStream(const SwitchedStream& c, const std::array<std::vector<T>, 2>& input,
                                                 std::vector<bool>& bypassed, std::vector<int>& latency)
{
  const std::vector<StreamEvent> events = {
      {37, StreamEvent::kBypassOn},
      {150, StreamEvent::kBypassOff},
      {200, StreamEvent::kLatency, c.otherLatency}, // while processing
      {230, StreamEvent::kBypassOn},
      {300, StreamEvent::kLatency, c.latency}, // while bypassed
      {333, StreamEvent::kBypassOff},
      {380, StreamEvent::kBypassOn},
      {381, StreamEvent::kBypassOff}, // one frame bypassed, where the blocks are that short
  };
  DelayPlugin plugin(c.delay);
  plugin.SetBlockSize(c.setupBlock);
  plugin.SetLatency(c.latency);
  const int frames = static_cast<int>(input[0].size());
  std::array<std::vector<T>, 2> output{std::vector<T>(input[0].size(), T(7)), std::vector<T>(input[0].size(), T(7))};
  bypassed.assign(input[0].size(), false);
  latency.assign(input[0].size(), 0);
  std::size_t next = 0;
  for (int start = 0; start < frames; start += c.hostBlock)
  {
    for (; next < events.size() && events[next].frame <= start; ++next)
      if (events[next].what == StreamEvent::kLatency)
        plugin.SetLatency(events[next].latency);
      else
        plugin.SetBypassed(events[next].what == StreamEvent::kBypassOn);
    const int n = std::min(c.hostBlock, frames - start);
    std::array<std::vector<T>, 2> in, out;
    for (std::size_t ch = 0; ch < 2; ++ch)
    {
      in[ch].assign(input[ch].begin() + start, input[ch].begin() + start + n);
      out[ch].assign(static_cast<std::size_t>(n), T(7));
    }
    if (c.inPlace)
    {
      T* io[] = {in[0].data(), in[1].data()};
      plugin.ProcessBuffers(io, io, n);
      out = in;
    }
    else
    {
      const T* inPtrs[] = {in[0].data(), in[1].data()};
      T* outPtrs[] = {out[0].data(), out[1].data()};
      plugin.ProcessBuffers(inPtrs, outPtrs, n);
    }
    for (std::size_t ch = 0; ch < 2; ++ch)
      std::copy(out[ch].begin(), out[ch].end(), output[ch].begin() + start);
    std::fill_n(bypassed.begin() + start, n, plugin.GetBypassed());
    std::fill_n(latency.begin() + start, n, plugin.GetLatency());
  }
  return output;
}

// What the host must hear: a bypassed frame is the input `latency` frames back; a processed frame is what the
// plug-in's delay makes of the frames it heard (with the framework's dry delay, the input `latency` frames back
// too).
template <typename T>
std::array<std::vector<T>, 2> expectedStream(DelayPlugin::Delay delay, const std::array<std::vector<T>, 2>& input,
                                             const std::vector<bool>& bypassed, const std::vector<int>& latency)
{
  std::array<std::vector<T>, 2> expected;
  for (std::size_t ch = 0; ch < 2; ++ch)
  {
    std::vector<T> heard;
    for (std::size_t n = 0; n < input[ch].size(); ++n)
    {
      const auto l = static_cast<std::size_t>(latency[n]);
      if (bypassed[n] || delay == DelayPlugin::Delay::kFramework)
        expected[ch].push_back(n >= l ? input[ch][n - l] : T(0));
      else
      {
        heard.push_back(input[ch][n]);
        expected[ch].push_back(heard.size() > l ? heard[heard.size() - 1 - l] : T(0));
      }
    }
  }
  return expected;
}

template <typename T> void checkSwitchedStream(const SwitchedStream& c)
{
  std::mt19937 random(7);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  std::array<std::vector<T>, 2> input;
  for (auto& channel : input)
    for (int i = 0; i < 420; ++i)
      channel.push_back(static_cast<T>(uniform(random)));
  std::vector<bool> bypassed;
  std::vector<int> latency;
  const auto output = playSwitchedStream(c, input, bypassed, latency);
  const auto expected = expectedStream(c.delay, input, bypassed, latency);
  for (std::size_t ch = 0; ch < 2; ++ch)
  {
    const auto differs = std::mismatch(output[ch].begin(), output[ch].end(), expected[ch].begin());
    if (differs.first != output[ch].end())
      ADD_FAILURE() << "channel " << ch << " differs first at frame " << (differs.first - output[ch].begin()) << ": "
                    << *differs.first << " where " << *differs.second << " was due";
  }
}
} // namespace

TEST(IPlugProcessor, StartsWithTheWidestConfigurationConnected)
{
  TestPlugin plugin;
  EXPECT_EQ(plugin.GetIOConfigs().size(), 2u);
  EXPECT_EQ(plugin.MaxNChannels(kInput), 2);
  EXPECT_EQ(plugin.MaxNChannels(kOutput), 2);
  EXPECT_EQ(plugin.NInChansConnected(), 2);
  EXPECT_EQ(plugin.NOutChansConnected(), 2);
  EXPECT_EQ(plugin.GetSampleRate(), 44100.0);
  EXPECT_EQ(plugin.GetBlockSize(), 512);
  EXPECT_TRUE(plugin.IsResetPending());
}

TEST(IPlugProcessor, ChannelConnectionsMustMatchAConfiguration)
{
  TestPlugin plugin;
  EXPECT_TRUE(plugin.SetChannelConnections(1, 1));
  EXPECT_EQ(plugin.NOutChansConnected(), 1);
  for (auto [in, out] : {std::pair{1, 2}, {2, 1}, {0, 0}, {3, 3}, {-1, -1}})
    EXPECT_FALSE(plugin.SetChannelConnections(in, out)) << in << "-" << out;
  EXPECT_EQ(plugin.NInChansConnected(), 1);
}

TEST(IPlugProcessor, FloatBlocksAreProcessedIn64BitAndConvertedBack)
{
  TestPlugin plugin;
  plugin.GetParam(2)->Set(50.0); // gain 1.5
  FloatBlock block(64);
  plugin.ProcessBuffers(block.inPtrs.data(), block.outPtrs.data(), 64);
  EXPECT_EQ(plugin.blocks, 1);
  for (int ch = 0; ch < 2; ++ch)
    for (int i = 0; i < 64; ++i)
      EXPECT_FLOAT_EQ(block.out[ch][i], 1.5f * block.in[ch][i]);
}

TEST(IPlugProcessor, DoubleBlocksAndSharedInputOutputMemory)
{
  TestPlugin plugin;
  plugin.GetParam(2)->Set(-50.0); // gain 0.5
  std::vector<double> left(100, 2.0), right(100, 4.0);
  double* io[] = {left.data(), right.data()};
  plugin.ProcessBuffers(io, io, 100);
  EXPECT_EQ(left[99], 1.0);
  EXPECT_EQ(right[0], 2.0);
}

TEST(IPlugProcessor, BypassPassesTheInputWithoutCallingTheBlock)
{
  TestPlugin plugin;
  plugin.GetParam(2)->Set(100.0);
  plugin.SetBypassed(true);
  FloatBlock block(32);
  plugin.ProcessBuffers(block.inPtrs.data(), block.outPtrs.data(), 32);
  EXPECT_EQ(plugin.blocks, 0);
  EXPECT_EQ(block.out, block.in);
  EXPECT_EQ(plugin.resets, 0); // a pending reset waits for the first processed block
}

// Bypassed, the input comes out delayed by the latency the plug-in reports, bit for bit, so that bypass keeps
// the stream where the host's delay compensation expects it. A plug-in whose block is a pure delay of its latency
// must therefore come out as one unbroken delayed stream across every switch and every latency change: with the
// framework's dry delay in its block exactly; with a delay of its own, that delay replays the frames it heard
// before a bypass for `latency` frames after it (the transient of any plug-in whose state paused) and is in
// line again from then on. Every host block length, a set-up block size that cuts the host's blocks into
// pieces, in place and not, 32 and 64 bits.
TEST(IPlugProcessor, BypassedAndProcessedAudioStayInLineAcrossSwitchesAndLatencyChanges)
{
  using Delay = DelayPlugin::Delay;
  const struct
  {
    int hostBlock, setupBlock;
  } blockings[] = {{1, 1}, {3, 512}, {7, 5}, {16, 16}, {64, 16}};
  for (const Delay delay : {Delay::kOwn, Delay::kFramework})
    for (const auto blocking : blockings)
      for (const int latency : {0, 5})
        for (const bool inPlace : {false, true})
        {
          const SwitchedStream c{delay, blocking.hostBlock, blocking.setupBlock, latency, 5 - latency, inPlace};
          SCOPED_TRACE(testing::Message()
                       << (delay == Delay::kOwn ? "own delay" : "framework's delay") << ", blocks of " << c.hostBlock
                       << " (set up for " << c.setupBlock << "), latency " << latency << (inPlace ? ", in place" : ""));
          {
            SCOPED_TRACE("32 bit");
            checkSwitchedStream<float>(c);
          }
          {
            SCOPED_TRACE("64 bit");
            checkSwitchedStream<double>(c);
          }
        }
}

// The dry delay holds the latency the configuration declares as the largest: a plug-in that reports more is
// delayed by that much while bypassed, and nothing is read outside the delay.
TEST(IPlugProcessor, ALatencyAboveTheDeclaredLargestDelaysTheBypassedAudioByTheLargest)
{
  TestPlugin plugin;
  plugin.SetLatency(TestPlugin::kMaxLatency + 1000);
  plugin.SetBypassed(true);
  FloatBlock block(600);
  plugin.ProcessBuffers(block.inPtrs.data(), block.outPtrs.data(), 600);
  for (int ch = 0; ch < 2; ++ch)
    for (int i = 0; i < 600; ++i)
      ASSERT_EQ(block.out[ch][i], i >= TestPlugin::kMaxLatency ? block.in[ch][i - TestPlugin::kMaxLatency] : 0.0f)
          << "channel " << ch << ", frame " << i;
}

TEST(IPlugProcessor, MonoStillHandsTheBlockEveryChannelPointerAndSilentSpareInputs)
{
  // Filters its inputs in place, as the product's chain does, and notes what the spare input held.
  struct InPlace : TestPlugin
  {
    void ProcessBlock(double** inputs, double** outputs, int nFrames) override
    {
      for (int i = 0; i < nFrames; ++i)
      {
        spareWasSilent = spareWasSilent && inputs[1][i] == 0.0;
        inputs[1][i] = 1.0;
        outputs[0][i] = inputs[0][i];
        outputs[1][i] = inputs[1][i];
      }
    }
    bool spareWasSilent = true;
  };
  InPlace plugin;
  ASSERT_TRUE(plugin.SetChannelConnections(1, 1));
  FloatBlock block(16, 1);
  plugin.ProcessBuffers(block.inPtrs.data(), block.outPtrs.data(), 16);
  plugin.ProcessBuffers(block.inPtrs.data(), block.outPtrs.data(), 16);
  EXPECT_TRUE(plugin.spareWasSilent);
  EXPECT_EQ(block.out[0], block.in[0]);
}

TEST(IPlugProcessor, StreamResetRunsOnceForEachChangeBeforeTheNextBlock)
{
  TestPlugin plugin;
  FloatBlock block(8);
  plugin.ProcessBuffers(block.inPtrs.data(), block.outPtrs.data(), 8);
  EXPECT_EQ(plugin.resets, 1); // the first block resets a fresh processor
  plugin.ProcessBuffers(block.inPtrs.data(), block.outPtrs.data(), 8);
  EXPECT_EQ(plugin.resets, 1);

  EXPECT_TRUE(plugin.SetSampleRate(48000.0));
  EXPECT_TRUE(plugin.SetBlockSize(256));
  plugin.ProcessBuffers(block.inPtrs.data(), block.outPtrs.data(), 8);
  EXPECT_EQ(plugin.resets, 2);
  EXPECT_EQ(plugin.resetRate, 48000.0);
  EXPECT_EQ(plugin.resetBlockSize, 256);

  EXPECT_TRUE(plugin.SetSampleRate(48000.0)); // unchanged: no reset
  plugin.ProcessBuffers(block.inPtrs.data(), block.outPtrs.data(), 8);
  EXPECT_EQ(plugin.resets, 2);

  for (double bad : {0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(), 1.0 / 0.0})
    EXPECT_FALSE(plugin.SetSampleRate(bad));
  EXPECT_FALSE(plugin.SetBlockSize(0));
  EXPECT_EQ(plugin.GetSampleRate(), 48000.0);
  EXPECT_EQ(plugin.GetBlockSize(), 256);
}

TEST(IPlugProcessor, BlocksLongerThanTheBlockSizeArriveInPieces)
{
  TestPlugin plugin;
  plugin.SetBlockSize(100);
  plugin.GetParam(2)->Set(100.0);
  FloatBlock block(250);
  plugin.ProcessBuffers(block.inPtrs.data(), block.outPtrs.data(), 250);
  EXPECT_EQ(plugin.blocks, 3);
  EXPECT_EQ(plugin.lastFrames, 50);
  for (int i : {0, 99, 100, 249})
    EXPECT_FLOAT_EQ(block.out[1][i], 2.0f * block.in[1][i]) << i;

  plugin.ProcessBuffers(block.inPtrs.data(), block.outPtrs.data(), 0);
  plugin.ProcessBuffers(block.inPtrs.data(), block.outPtrs.data(), -5);
  EXPECT_EQ(plugin.blocks, 3);
}

TEST(IPlugProcessor, TheBlockEntryAllocatesNothing)
{
  TestPlugin plugin;
  plugin.SetBlockSize(512);
  FloatBlock block(4096);
  std::vector<double> l(4096), r(4096);
  double* io[] = {l.data(), r.data()};
  plugin.ProcessBuffers(block.inPtrs.data(), block.outPtrs.data(), 512); // the fresh processor's reset
  AllocationCounter counter;
  for (int frames : {1, 17, 512, 4096})
  {
    plugin.ProcessBuffers(block.inPtrs.data(), block.outPtrs.data(), frames);
    plugin.ProcessBuffers(io, io, frames);
  }
  plugin.SetBypassed(true);
  plugin.SetLatency(5);
  plugin.ProcessBuffers(block.inPtrs.data(), block.outPtrs.data(), 512);
  plugin.ProcessBuffers(io, io, 4096);
  EXPECT_EQ(counter.allocations(), 0u);
}

TEST(IPlugProcessor, LatencyTailAndBypassAreStored)
{
  TestPlugin plugin;
  EXPECT_EQ(plugin.GetLatency(), 0);
  plugin.SetLatency(5);
  plugin.SetTailSize(0xFFFFFF);
  EXPECT_EQ(plugin.GetLatency(), 5);
  EXPECT_EQ(plugin.GetTailSize(), 16777215);
  plugin.GetParam(5)->Set(1.0);
  plugin.ApplyParameterChange(5, kParamSourceHost, -1);
  EXPECT_TRUE(plugin.GetBypassed());
}
