/*
 * Exercises HostDriver, which builds a plug-in through a factory and acts for the host: processing
 * set-up and activation, channel configurations, parameter changes, bypass, latency reports, state
 * and presets, the editor and its timer. Each test reads the driver's behaviour back through
 * TestPlugin's counters and recorded calls, and through RecordingHost where host callbacks matter.
 * Calls must come in order: SetupProcessing before Process, because a driver that was never set up
 * stays inactive and writes silence.
 */
#include "platform/HostDriver.h"

#include "tests/platform/RecordingHost.h"
#include "tests/platform/TestPlugin.h"
#include "tests/support/AllocationCounter.h"

#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{
using Call = TestPlugin::ParamCall;

// Valid only for drivers whose factory made a TestPlugin or a subclass of it, since the static
// cast is unchecked.
TestPlugin& plugin(HostDriver& driver) { return static_cast<TestPlugin&>(driver.GetPlugin()); }

struct StereoBlock
{
  // Left holds the value and right its negation, so the two channels' outputs can be told apart:
  // 0.25 and -0.25 by default.
  explicit StereoBlock(int frames, float value = 0.25f)
      : left(static_cast<std::size_t>(frames), value), right(static_cast<std::size_t>(frames), -value),
        outLeft(static_cast<std::size_t>(frames)), outRight(static_cast<std::size_t>(frames))
  {
  }
  std::vector<float> left, right, outLeft, outRight;
  // These pointers come from the vectors above, so the vectors must stay declared first to be
  // built before them; nothing resizes the vectors afterwards, which keeps the pointers valid.
  const float* in[2] = {left.data(), right.data()};
  float* out[2] = {outLeft.data(), outRight.data()};
};
} // namespace

TEST(HostDriver, CreatesThroughTheFactoryAndRefusesNoInstance)
{
  int made = 0;
  HostDriver driver(
      [&](const InstanceInfo& info)
      {
        ++made;
        return TestPlugin::Create(info);
      });
  // The factory runs exactly once, inside the constructor.
  EXPECT_EQ(made, 1);
  EXPECT_EQ(driver.NParams(), 6);
  // A factory that returns null and an empty factory both throw invalid_argument; an exception
  // thrown by the factory itself passes through unchanged.
  EXPECT_THROW(HostDriver([](const InstanceInfo&) -> Plugin* { return nullptr; }), std::invalid_argument);
  EXPECT_THROW(HostDriver(HostDriver::Factory{}), std::invalid_argument);
  EXPECT_THROW(HostDriver([](const InstanceInfo&) -> Plugin* { throw std::runtime_error("no"); }), std::runtime_error);
}

TEST(HostDriver, ProcessingNeedsSetUpAndActivation)
{
  HostDriver driver(&TestPlugin::Create);
  StereoBlock block(64);
  // Seeded with 7 so the test can see the silence written while inactive replace it.
  block.outLeft.assign(64, 7.0f);
  EXPECT_FALSE(driver.IsActive());
  EXPECT_FALSE(driver.SetActive(true)); // nothing set up yet
  EXPECT_FALSE(driver.Process(block.in, block.out, 64));
  EXPECT_EQ(block.outLeft[0], 0.0f); // silence while inactive
  EXPECT_EQ(plugin(driver).blocks, 0);

  // A zero rate, a zero block size and a NaN rate are each refused.
  EXPECT_FALSE(driver.SetupProcessing(0.0, 512));
  EXPECT_FALSE(driver.SetupProcessing(48000.0, 0));
  EXPECT_FALSE(driver.SetupProcessing(std::numeric_limits<double>::quiet_NaN(), 512));
  ASSERT_TRUE(driver.SetupProcessing(48000.0, 512));
  EXPECT_TRUE(driver.IsActive());
  EXPECT_EQ(plugin(driver).resets, 1); // activation is the stream reset
  EXPECT_EQ(plugin(driver).resetRate, 48000.0);

  // With default parameters the test plug-in passes 0.25 and -0.25 straight through.
  EXPECT_TRUE(driver.Process(block.in, block.out, 64));
  EXPECT_EQ(block.outLeft[0], 0.25f);
  EXPECT_EQ(block.outRight[63], -0.25f);
  EXPECT_EQ(plugin(driver).resets, 1);
  // A negative frame count fails, but zero frames is a valid empty block.
  EXPECT_FALSE(driver.Process(block.in, block.out, -1));
  EXPECT_TRUE(driver.Process(block.in, block.out, 0));

  // Reactivating after SetActive(false) resets the plug-in again, so every activation counts one
  // reset.
  driver.SetActive(false);
  EXPECT_FALSE(driver.Process(block.in, block.out, 64));
  EXPECT_TRUE(driver.SetActive(true));
  EXPECT_EQ(plugin(driver).resets, 2);
}

TEST(HostDriver, SetUpWhileActiveDeactivatesAppliesAndReactivates)
{
  HostDriver driver(&TestPlugin::Create);
  ASSERT_TRUE(driver.SetupProcessing(44100.0, 512));
  // A second set-up while active deactivates, applies 96000 Hz and 8193 frames, and reactivates,
  // which is the second reset; 8193 is neither a power of two nor within the earlier 512.
  ASSERT_TRUE(driver.SetupProcessing(96000.0, 8193));
  EXPECT_TRUE(driver.IsActive());
  EXPECT_EQ(plugin(driver).resets, 2);
  EXPECT_EQ(plugin(driver).resetRate, 96000.0);
  EXPECT_EQ(plugin(driver).resetBlockSize, 8193);
  EXPECT_EQ(driver.GetSampleRate(), 96000.0);
  EXPECT_EQ(driver.GetBlockSize(), 8193);

  StereoBlock block(8193);
  EXPECT_TRUE(driver.Process(block.in, block.out, 8193));
  EXPECT_EQ(plugin(driver).lastFrames, 8193); // one block, not pieces
}

TEST(HostDriver, ChannelsMustMatchAConfiguration)
{
  HostDriver driver(&TestPlugin::Create);
  EXPECT_TRUE(driver.SetChannels(1, 1));
  EXPECT_EQ(driver.NInputs(), 1);
  EXPECT_EQ(driver.NOutputs(), 1);
  // Refused configurations leave the earlier 1-1 in place, as NOutputs still shows.
  EXPECT_FALSE(driver.SetChannels(1, 2));
  EXPECT_FALSE(driver.SetChannels(6, 6));
  EXPECT_EQ(driver.NOutputs(), 1);

  ASSERT_TRUE(driver.SetupProcessing(44100.0, 256));
  std::vector<double> mono(100, 0.5), out(100);
  const double* in[] = {mono.data()};
  double* outs[] = {out.data()};
  // Parameter 2 at 100 doubles the signal in the test plug-in: 0.5 in gives 1.0 out, here through
  // the double-precision Process overload.
  driver.SetParameterPlain(2, 100.0);
  EXPECT_TRUE(driver.Process(in, outs, 100));
  EXPECT_EQ(out[99], 1.0);
}

TEST(HostDriver, ParameterChangesAsAHostAreCheckedAndCarrySourceOne)
{
  HostDriver driver(&TestPlugin::Create);
  // Index, normalised value and sample offset 12; 0.1875 of parameter 0's range reads back below
  // as plain 37.5.
  EXPECT_TRUE(driver.SetParameter(0, 0.1875, 12));
  EXPECT_TRUE(driver.SetParameterPlain(3, 50.0));
  EXPECT_TRUE(driver.SetParameterPlain(5, 0.6));
  // Index 6 is one past the six parameters and -1 is below zero, so both are refused, normalised
  // or plain.
  EXPECT_FALSE(driver.SetParameter(6, 0.5));
  EXPECT_FALSE(driver.SetParameter(-1, 0.5));
  EXPECT_FALSE(driver.SetParameterPlain(6, 0.5));
  EXPECT_EQ(driver.GetParameterPlain(0), 37.5);
  // Plain 50 on parameter 3 reads back as 0.75 normalised, and the stepped parameter 5 rounds 0.6
  // to 1.0.
  EXPECT_EQ(driver.GetParameterNormalized(3), 0.75);
  EXPECT_EQ(driver.GetParameterPlain(5), 1.0);
  EXPECT_TRUE(driver.GetBypass()); // the plug-in's "Bypass" drives the processor
  EXPECT_EQ(driver.GetParam(6), nullptr);
  // Only the three accepted changes reach the plug-in, each with source 1 and the offset given, or
  // -1 where the plain setter took none.
  EXPECT_EQ(plugin(driver).applied, (std::vector<Call>{{0, 1, 12}, {3, 1, -1}, {5, 1, -1}}));
}

TEST(HostDriver, BypassPassesAudioAndPausesTheBlock)
{
  HostDriver driver(&TestPlugin::Create);
  ASSERT_TRUE(driver.SetupProcessing(44100.0, 512));
  driver.SetParameterPlain(2, 100.0);
  driver.SetBypass(true);
  StereoBlock block(32);
  EXPECT_TRUE(driver.Process(block.in, block.out, 32));
  // Bypassed, the output is an exact copy of the input and the plug-in is never asked to process
  // (blocks stays 0), even with the doubling parameter set.
  EXPECT_EQ(block.outLeft, block.left);
  EXPECT_EQ(plugin(driver).blocks, 0);
  driver.SetBypass(false);
  driver.Process(block.in, block.out, 32);
  // Out of bypass the doubling applies again: 0.25 becomes 0.5.
  EXPECT_EQ(block.outLeft[0], 0.5f);
}

TEST(HostDriver, LatencyReportsReachTheHost)
{
  RecordingHost host;
  HostDriver driver(&TestPlugin::Create, &host);
  ASSERT_TRUE(driver.SetupProcessing(48000.0, 64));
  EXPECT_EQ(driver.GetReportedLatency(), 0);
  // The plug-in reports latency from within its process call; two blocks reporting the same 5
  // reach the host once, not twice.
  plugin(driver).latencyToReport = 5;
  StereoBlock block(64);
  driver.Process(block.in, block.out, 64);
  driver.Process(block.in, block.out, 64);
  EXPECT_EQ(driver.GetLatency(), 5);
  EXPECT_EQ(driver.GetReportedLatency(), 5);
  EXPECT_EQ(driver.GetLatencyReportCount(), 1);
  EXPECT_EQ(host.latency.load(), 5);
  plugin(driver).latencyToReport = 0;
  // Dropping back to 0 is a change too, so the host's report count reaches 2.
  driver.Process(block.in, block.out, 64);
  EXPECT_EQ(driver.GetReportedLatency(), 0);
  EXPECT_EQ(host.latencyReports.load(), 2);
}

TEST(HostDriver, StateAndPresetsRoundTrip)
{
  HostDriver a(&TestPlugin::Create), b(&TestPlugin::Create);
  a.SetParameterPlain(1, 150.0);
  a.SetParameterPlain(4, 1.0);
  IByteChunk state;
  state.PutBytes("junk", 4);
  ASSERT_TRUE(a.GetState(state));
  EXPECT_EQ(state.Size(), 48); // emptied first

  plugin(b).applied.clear();
  // SetState returns the bytes it consumed and applies all six parameters through the plug-in, not
  // only the two that differ from the defaults.
  EXPECT_EQ(b.SetState(state), 48);
  EXPECT_EQ(b.GetParameterPlain(1), 150.0);
  EXPECT_EQ(b.GetParameterPlain(4), 1.0);
  EXPECT_EQ(plugin(b).applied.size(), 6u);

  EXPECT_EQ(b.NPresets(), 1);
  EXPECT_STREQ(b.GetPresetName(0), "Empty");
  // The single preset "Empty" brings parameter 1 from 150 back to 100; index 3 is past the only
  // preset.
  EXPECT_TRUE(b.RestorePreset("Empty"));
  EXPECT_EQ(b.GetParameterPlain(1), 100.0);
  EXPECT_FALSE(b.RestorePreset(3));
}

TEST(HostDriver, NothingOnTheProcessPathAllocates)
{
  HostDriver driver(&TestPlugin::Create);
  ASSERT_TRUE(driver.SetupProcessing(44100.0, 512));
  StereoBlock block(8193);
  std::vector<double> l(8193), r(8193);
  double* io[] = {l.data(), r.data()};
  // The counter starts after SetupProcessing, so only the loop is measured: frame counts up to
  // 8193, above the 512 block size given, float buffers and in-place double buffers, parameter
  // changes with offsets and one bypassed block.
  AllocationCounter counter;
  for (int frames : {1, 17, 512, 4096, 8193})
  {
    driver.SetParameter(frames % 4, 0.3, 0);
    EXPECT_TRUE(driver.Process(block.in, block.out, frames));
    EXPECT_TRUE(driver.Process(io, io, frames));
  }
  driver.SetBypass(true);
  driver.Process(block.in, block.out, 512);
  EXPECT_EQ(counter.allocations(), 0u);
}

TEST(HostDriver, EditorOpensClosesAndTicks)
{
  RecordingHost host;
  HostDriver driver(&TestPlugin::Create, &host);
  int parent = 0;
  // OpenEditor hands back the parent handle it was passed.
  EXPECT_EQ(driver.OpenEditor(&parent), &parent);
  EXPECT_TRUE(driver.IsEditorOpen());
  driver.SetParameterPlain(2, 50.0); // a host change while the editor is open
  // Each timer step raises one idle, so stepping 2 adds two "idle" events after the page call for
  // the host's change, plain 50 on parameter 2 sent as 0.75.
  EXPECT_TRUE(driver.StepTimer(2));
  driver.OpenEditor(&parent); // a second opening closes the first
  driver.CloseEditor();
  driver.CloseEditor(); // nothing open: nothing happens
  EXPECT_FALSE(driver.IsEditorOpen());
  // Reopening records "closed" before the new "open", and the second CloseEditor adds nothing.
  EXPECT_EQ(plugin(driver).events, (std::vector<std::string>{"open", "opened", "SPVFD(2, 0.750000)", "idle", "idle",
                                                             "closed", "open", "opened", "closed"}));

  // Editor edits reach the host's listener.
  driver.GetPlugin().BeginParameterEditFromEditor(0);
  driver.GetPlugin().SetParameterValueFromEditor(0, 0.25);
  driver.GetPlugin().EndParameterEditFromEditor(0);
  // Begin, value, end and resize each reach RecordingHost as one event, in call order.
  driver.GetPlugin().EditorResize(812, 609, true);
  EXPECT_EQ(host.Events(), (std::vector<std::string>{"begin 0", "value 0 0.250000", "end 0", "resize 812x609"}));
}

TEST(HostDriver, TrackNameAndHostCode)
{
  HostDriver driver(&TestPlugin::Create);
  driver.SetTrackName("Drums");
  // The code given to SetHostCode comes back from GetHost as the number 21.
  driver.SetHostCode(kHostLogic);
  EXPECT_EQ(driver.GetPlugin().GetTrackName(), "Drums");
  EXPECT_EQ(driver.GetPlugin().GetHost(), 21);
}

TEST(HostDriverConcurrency, HostChangesOnTheAudioThreadWhileTheTimerTicksOnItsOwn)
{
  // The audio thread processes and takes automation while the timer's thread relays the changes to the page.
  struct Quiet : TestPlugin
  {
    // Recording is off so the events vector is never appended from two threads at once; the atomic
    // counters take its place.
    Quiet() { record = false; }
    void EvaluateScript(const std::string&) override { ++scripts; }
    void OnEditorIdle() override { ++idles; }
    std::atomic<int> scripts{0};
    std::atomic<int> idles{0};
  };
  HostDriver driver([](const InstanceInfo&) -> Plugin* { return new Quiet; });
  ASSERT_TRUE(driver.SetupProcessing(44100.0, 64));
  auto& quiet = static_cast<Quiet&>(driver.GetPlugin());
  // From here the timer's own thread steps the driver while the audio thread below processes.
  ASSERT_TRUE(driver.StartTimer());
  std::thread audio(
      [&]
      {
        StereoBlock block(64);
        for (int i = 0; i < 3000; ++i)
        {
          // Cycles indices 0 to 3, values 0 to 0.99 and offsets 0 to 63, so every block carries a
          // change.
          driver.SetParameter(i % 4, (i % 100) / 100.0, i % 64);
          driver.Process(block.in, block.out, 64);
        }
      });
  audio.join();
  // Waits until the timer thread has ticked at least twice, so the changes queued by the audio
  // thread have had a tick to go out as scripts.
  while (quiet.idles.load() < 2)
    std::this_thread::yield();
  driver.StopTimer();
  EXPECT_GT(quiet.scripts.load(), 0);
  EXPECT_TRUE(driver.StepTimer(0)); // stepping works again after the thread stopped
}
