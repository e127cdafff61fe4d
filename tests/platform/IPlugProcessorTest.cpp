#include "platform/IPlugProcessor.h"

#include "tests/platform/TestPlugin.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>
#include <limits>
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
  plugin.ProcessBuffers(block.inPtrs.data(), block.outPtrs.data(), 512);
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
