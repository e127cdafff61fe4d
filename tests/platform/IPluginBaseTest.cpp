/*
 * Tests the plug-in base. Identity comes from the configuration. Notifying all parameters calls
 * both hooks. The binary parameter format is six 8-byte doubles, 48 bytes in all, read by
 * UnserializeParams and used by default for the state chunk. Factory presets capture the state at
 * their making and restore it through ReadStateChunk. DefaultParamValues is also covered. The
 * helpers notifyAll and doubles build the expected calls and chunks.
 */
#include "platform/IPluginBase.h"

#include "tests/platform/TestPlugin.h"

#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace
{
using Call = TestPlugin::ParamCall;

// Expected hook calls when all six parameters are notified: index order, the given source, -1 in
// the third field.
std::vector<Call> notifyAll(int source)
{
  std::vector<Call> calls;
  for (int i = 0; i < 6; ++i)
    calls.push_back({i, source, -1});
  return calls;
}

// The chunk holds leadingBytes of padding, then 8 bytes per value. For example, doubles({50, 60},
// 5) is 21 bytes long, with the values at offsets 5 and 13.
IByteChunk doubles(std::initializer_list<double> values, int leadingBytes = 0)
{
  IByteChunk chunk;
  chunk.Resize(leadingBytes);
  for (double v : values)
    chunk.Put(&v);
  return chunk;
}
} // namespace

TEST(IPluginBase, IdentityFromTheConfiguration)
{
  TestPlugin plugin;
  EXPECT_EQ(plugin.GetPluginName(), "TestPlugin");
  EXPECT_EQ(plugin.GetMfrName(), "Quillo");
  EXPECT_EQ(plugin.GetPluginVersion(), 0x00010002);
  EXPECT_EQ(plugin.GetPluginVersionStr(), "1.0.2");
  EXPECT_EQ(plugin.GetUniqueID(), 0x6469526F); // "diRo"
  EXPECT_EQ(plugin.GetMfrID(), 0x51754C6F);    // "QuLo"
  EXPECT_EQ(plugin.GetEditorWidth(), 800);
  EXPECT_EQ(plugin.GetEditorHeight(), 600);
  EXPECT_EQ(plugin.GetMinWidth(), 266);
  EXPECT_EQ(plugin.GetMaxHeight(), 1800);
  EXPECT_EQ(plugin.NParams(), 6);
  EXPECT_EQ(plugin.GetParam(6), nullptr);
  EXPECT_EQ(plugin.GetParam(-1), nullptr);
  // kHostLogic compares equal to 21.
  EXPECT_EQ(plugin.GetHost(), kHostUnknown);
  plugin.SetHost(kHostLogic);
  EXPECT_EQ(plugin.GetHost(), 21);
  plugin.SetTrackName("Vocals");
  EXPECT_EQ(plugin.GetTrackName(), "Vocals");
}

TEST(IPluginBase, NotifyAllParametersCallsBothHooksInIndexOrder)
{
  TestPlugin plugin;
  // kParamSourcePresetRecall is source 2 in the recorded calls.
  plugin.NotifyAllParameters(kParamSourcePresetRecall);
  EXPECT_EQ(plugin.applied, notifyAll(2));
  EXPECT_EQ(plugin.forEditor, notifyAll(2));
}

TEST(IPluginBase, BinaryParameterReader)
{
  struct Case
  {
    const char* name;
    IByteChunk chunk;
    int startPos;
    int result;
    // Reading yields the position after the last value read, 48 for all six from 0. Values are
    // limited and stepped: 250 becomes 200, -1 becomes 0, 0.6 becomes 1 and 0.4 becomes 0.
    // Starting at 5 with two values gives 21. Values that do not fit stop the read, a negative
    // position gives -1 and leaves the defaults, and a NaN keeps its default while reading goes
    // on.
    std::vector<double> values; // after the read, parameters 0..5
  };
  // Defaults for parameters 0 to 5, used where a read changes nothing.
  const std::vector<double> defaults = {100, 100, 0, 0, 0, 0};
  const Case cases[] = {
      {"all six", doubles({37.5, 150, -20, 33.3, 1, 0}), 0, 48, {37.5, 150, -20, 33.3, 1, 0}},
      {"limited and stepped", doubles({250, -1, 0, 0, 0.6, 0.4}), 0, 48, {200, 0, 0, 0, 1, 0}},
      {"from a later position", doubles({50, 60}, 5), 5, 21, {50, 60, 0, 0, 0, 0}},
      {"stops at the first value that does not fit", doubles({10, 20, 30}, 0), 0, 24, {10, 20, 30, 0, 0, 0}},
      {"nothing fits", doubles({}, 7), 0, 0, defaults},
      {"negative position", doubles({10, 20}), -4, -1, defaults},
      {"NaN keeps the default", doubles({std::numeric_limits<double>::quiet_NaN(), 5}), 0, 16, {100, 5, 0, 0, 0, 0}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    TestPlugin plugin;
    EXPECT_EQ(plugin.UnserializeParams(c.chunk, c.startPos), c.result);
    for (int i = 0; i < 6; ++i)
      EXPECT_DOUBLE_EQ(plugin.GetParam(i)->Value(), c.values[static_cast<std::size_t>(i)]) << i;
    EXPECT_TRUE(plugin.applied.empty()); // the reader itself notifies nobody
  }
}

// The written chunk begins with parameter 0's value. A second plug-in reading it gets 48 back and
// notifies all six parameters with source 2.
TEST(IPluginBase, DefaultStateIsTheBinaryParameterFormat)
{
  TestPlugin plugin;
  plugin.GetParam(0)->Set(12.5);
  IByteChunk chunk;
  EXPECT_TRUE(plugin.WriteStateChunk(chunk));
  ASSERT_EQ(chunk.Size(), 48);
  double first = 0.0;
  chunk.Get(&first, 0);
  EXPECT_EQ(first, 12.5);

  TestPlugin other;
  EXPECT_EQ(other.ReadStateChunk(chunk, 0), 48);
  EXPECT_EQ(other.GetParam(0)->Value(), 12.5);
  EXPECT_EQ(other.applied, notifyAll(2));
}

// Restoring by name undoes later edits, reads the stored chunk from position 0, and notifies all
// parameters with source 2. Names match exactly, so "empty" and "" fail, and indexes outside 0 to
// NPresets-1 fail.
TEST(IPluginBase, FactoryPresetHoldsTheStateOfItsMakingAndRestores)
{
  TestPlugin plugin; // its constructor made "Empty" with the defaults
  ASSERT_EQ(plugin.NPresets(), 1);
  EXPECT_STREQ(plugin.GetPresetName(0), "Empty");
  EXPECT_EQ(plugin.GetPresetName(1), nullptr);

  plugin.GetParam(0)->Set(10.0);
  plugin.GetParam(5)->Set(1.0);
  plugin.applied.clear();
  EXPECT_TRUE(plugin.RestorePreset("Empty"));
  EXPECT_EQ(plugin.GetParam(0)->Value(), 100.0);
  EXPECT_EQ(plugin.GetParam(5)->Value(), 0.0);
  EXPECT_EQ(plugin.applied, notifyAll(2));
  EXPECT_EQ(plugin.stateReads, std::vector<int>{0});

  EXPECT_TRUE(plugin.RestorePreset(0));
  EXPECT_FALSE(plugin.RestorePreset("empty"));
  EXPECT_FALSE(plugin.RestorePreset(""));
  EXPECT_FALSE(plugin.RestorePreset(1));
  EXPECT_FALSE(plugin.RestorePreset(-1));
}

TEST(IPluginBase, PresetMakerNamesSlotsAndStopsWhenFull)
{
  Config config = TestPlugin::MakeConfig();
  config.nPresets = 3;
  struct Bare : Plugin
  {
    explicit Bare(const Config& c) : Plugin(InstanceInfo{}, c) { GetParam(0)->InitPercentage("a", 1.0); }
  } plugin(config);
  plugin.MakeDefaultPreset("Warm");
  plugin.GetParam(0)->Set(2.0);
  plugin.MakeDefaultPreset(nullptr, 5); // two slots left, then none
  EXPECT_STREQ(plugin.GetPresetName(0), "Warm");
  EXPECT_STREQ(plugin.GetPresetName(1), "Empty");
  EXPECT_STREQ(plugin.GetPresetName(2), "Empty");
  EXPECT_TRUE(plugin.RestorePreset(0));
  EXPECT_EQ(plugin.GetParam(0)->Value(), 1.0);
  EXPECT_EQ(plugin.GetCurrentPresetIdx(), 0);
}

// RestorePreset reports failure when ReadStateChunk returns 0.
TEST(IPluginBase, ARestoreReadingBelowOneFails)
{
  struct Refusing : TestPlugin
  {
    int ReadStateChunk(const IByteChunk&, int) override { return 0; }
  } plugin;
  EXPECT_FALSE(plugin.RestorePreset(0));
}

// Every parameter returns to its default after being set to 0.9 normalized, and neither hook is
// called.
TEST(IPluginBase, DefaultParamValuesSetsValuesOnly)
{
  TestPlugin plugin;
  for (int i = 0; i < 6; ++i)
    plugin.GetParam(i)->SetNormalized(0.9);
  plugin.DefaultParamValues();
  const double defaults[] = {100, 100, 0, 0, 0, 0};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(plugin.GetParam(i)->Value(), defaults[i]);
  EXPECT_TRUE(plugin.applied.empty());
}
