// The VST3 layer in process, on the framework's small test plug-in, for what only the plug-in's own records
// show: the sources and sample offsets of parameter changes, latency reports and edits from the editor.
#include "platform/vst3/SingleComponentEffect.h"
#include "platform/vst3/Vst3Text.h"
#include "tests/platform/TestPlugin.h"
#include "tests/vst3/Vst3TestHost.h"

#include <functional>
#include <gtest/gtest.h>
#include <thread>

using namespace vst3test;

namespace
{
using Call = TestPlugin::ParamCall;

// The effect with the test plug-in it made, released at the end.
struct Effect
{
  Effect()
      : effect(new SingleComponentEffect(
            [this](const InstanceInfo& info)
            {
              plugin = new TestPlugin(info);
              return plugin;
            }))
  {
  }
  ~Effect() { effect->release(); }
  IComponent& component() { return *effect; }
  IAudioProcessor& processor() { return *effect; }
  IEditController& controller() { return *effect; }

  TestPlugin* plugin = nullptr;
  SingleComponentEffect* effect;
};
} // namespace

TEST(IPlugVST3, ParameterChangesReachThePluginWithTheirOffsets)
{
  Effect e;
  HostApplication host;
  ASSERT_EQ(e.component().initialize(&host), kResultOk);
  ProcessSetup setup{kRealtime, kSample32, 256, 48000.0};
  ASSERT_EQ(e.processor().setupProcessing(setup), kResultOk);
  ASSERT_EQ(e.component().setActive(true), kResultOk);
  e.plugin->applied.clear();

  ParamChanges changes;
  changes.add(2, 5, 0.25);
  changes.add(2, 200, 0.5);
  changes.add(0, 64, 1.0);
  changes.add(42, 0, 1.0); // no such parameter: ignored
  Block<float> block(2, 256);
  block.data.inputParameterChanges = &changes;
  ASSERT_EQ(e.processor().process(block.data), kResultOk);
  const std::vector<Call> expected = {{2, kParamSourceHost, 5}, {2, kParamSourceHost, 200}, {0, kParamSourceHost, 64}};
  EXPECT_EQ(e.plugin->applied, expected);
  EXPECT_EQ(e.plugin->blocks, 1);
  // The test plug-in scales by 1 + "Brightness" / 100; "Brightness" at 0.5 normalised is 0 %.
  EXPECT_FLOAT_EQ(block.output[0][10], 0.25f);

  // A change from the controller side comes without a block.
  e.plugin->applied.clear();
  ASSERT_EQ(e.controller().setParamNormalized(3, 1.0), kResultOk);
  EXPECT_EQ(e.plugin->applied, (std::vector<Call>{{3, kParamSourceHost, -1}}));
  e.component().terminate();
}

// A latency change made in a block is never announced on the audio thread: it waits for the next controller
// call on the host's thread, or for the host's run loop where the host offers one. `deliver` is the host's
// thread giving it that chance. Ends with the component terminated.
static void checkLatencyRestartsWaitForTheHostsThread(Effect& e, const std::function<void()>& deliver)
{
  ComponentHandler handler;
  ASSERT_EQ(e.controller().setComponentHandler(&handler), kResultOk);
  ProcessSetup setup{kRealtime, kSample64, 128, 44100.0};
  ASSERT_EQ(e.processor().setupProcessing(setup), kResultOk);
  ASSERT_EQ(e.component().setActive(true), kResultOk);

  Block<double> block(2, 128);
  const auto processOnAudioThread = [&]
  {
    std::thread audio([&] { EXPECT_EQ(e.processor().process(block.data), kResultOk); });
    audio.join();
  };
  e.plugin->latencyToReport = 5;
  processOnAudioThread();
  EXPECT_TRUE(handler.restarts.empty());
  EXPECT_EQ(e.processor().getLatencySamples(), 5u);
  deliver();
  EXPECT_EQ(handler.restarts, std::vector<int32>{kLatencyChanged});
  deliver();
  processOnAudioThread(); // no change, no request
  deliver();
  EXPECT_EQ(handler.restarts.size(), 1u);
  e.plugin->latencyToReport = 0;
  processOnAudioThread();
  deliver();
  EXPECT_EQ(handler.restarts.size(), 2u);
  EXPECT_EQ(e.processor().getLatencySamples(), 0u);
  for (const std::thread::id thread : handler.restartThreads)
    EXPECT_EQ(thread, std::this_thread::get_id());
  e.component().terminate();
}

TEST(IPlugVST3, LatencyReportsBecomeRestartRequestsAtTheNextControllerCall)
{
  Effect e;
  HostApplication host;
  ASSERT_EQ(e.component().initialize(&host), kResultOk);
  checkLatencyRestartsWaitForTheHostsThread(e, [&] { e.controller().getParameterCount(); });
}

#if SMTG_OS_LINUX
TEST(IPlugVST3, LatencyReportsBecomeRestartRequestsFromTheHostsRunLoop)
{
  Effect e;
  RunLoopHostApplication loopHost;
  ASSERT_EQ(e.component().initialize(static_cast<IHostApplication*>(&loopHost)), kResultOk);
  ASSERT_NE(loopHost.timer, nullptr);
  EXPECT_EQ(loopHost.interval, static_cast<Linux::TimerInterval>(IPlugVST3::kRestartPollMs));
  checkLatencyRestartsWaitForTheHostsThread(e, [&] { loopHost.fire(); });
  EXPECT_EQ(loopHost.timer, nullptr);
}
#endif

TEST(IPlugVST3, EditorEditsGoToTheComponentHandler)
{
  Effect e;
  ComponentHandler handler;
  ASSERT_EQ(e.controller().setComponentHandler(&handler), kResultOk);
  e.plugin->BeginParameterEditFromEditor(1);
  e.plugin->SetParameterValueFromEditor(1, 0.5);
  e.plugin->EndParameterEditFromEditor(1);
  EXPECT_EQ(handler.edits, (std::vector<std::string>{"begin 1", "perform 1 0.500000", "end 1"}));
  e.component().terminate(); // lets go of the handler
  e.plugin->BeginParameterEditFromEditor(1);
  EXPECT_EQ(handler.edits.size(), 3u);
}

TEST(IPlugVST3, TextsCrossBetweenUtf8AndUtf16)
{
  String128 text;
  CopyToString128("Gain \xC3\xA9\xF0\x9F\x8E\x9A", text); // "Gain é" and a character beyond 16 bits
  EXPECT_EQ(text[5], 0x00E9);
  EXPECT_EQ(text[6], 0xD83C);
  EXPECT_EQ(text[7], 0xDF9A);
  EXPECT_EQ(text[8], 0);
  EXPECT_EQ(ToUtf8(text), "Gain \xC3\xA9\xF0\x9F\x8E\x9A");

  CopyToString128(std::string(300, 'x'), text); // cut to 127 units
  EXPECT_EQ(ToUtf8(text).size(), 127u);
  CopyToString128("\xFF", text); // malformed
  EXPECT_EQ(text[0], 0xFFFD);
  EXPECT_EQ(ToUtf8(nullptr), "");
}
