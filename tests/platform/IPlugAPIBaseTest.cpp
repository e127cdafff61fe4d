/*
 * Tests the layer between the plug-in and its host and editor. Editor edits are forwarded to the
 * host callbacks and applied with source 3. Host changes are applied at once, and the idle timer's
 * next tick relays them to the editor before the idle hook runs. Editor resizing, latency
 * reporting and idle timer replacement are also covered. Each test builds a TestPlugin, sometimes
 * attaches a RecordingHost, and compares recorded event strings or ParamCall triples.
 */
#include "platform/IPlugAPIBase.h"

#include "tests/platform/RecordingHost.h"
#include "tests/platform/TestPlugin.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

namespace
{
using Call = TestPlugin::ParamCall;
} // namespace

// Parameter 0 takes 0.1875 normalized as 37.5. Index 6 and index -1 leave no trace in the host
// events or in either hook's calls. The host hears normalized values, so parameter 5 is reported
// as 1.000000, its value after stepping.
TEST(IPlugAPIBase, EditorChangeSetsInformsTheHostThenNotifiesWithSourceThree)
{
  RecordingHost host;
  TestPlugin plugin;
  plugin.SetHostCallbacks(&host);
  plugin.BeginParameterEditFromEditor(5);
  plugin.SetParameterValueFromEditor(5, 0.6); // stepped: becomes 1
  plugin.EndParameterEditFromEditor(5);
  plugin.SetParameterValueFromEditor(0, 0.1875);
  plugin.SetParameterValueFromEditor(6, 0.5); // no such parameter
  plugin.BeginParameterEditFromEditor(-1);

  EXPECT_EQ(plugin.GetParam(5)->Value(), 1.0);
  EXPECT_TRUE(plugin.GetBypassed());
  EXPECT_EQ(plugin.GetParam(0)->Value(), 37.5);
  EXPECT_EQ(host.Events(), (std::vector<std::string>{"begin 5", "value 5 1.000000", "end 5", "value 0 0.187500"}));
  // Both hooks see source 3 with -1 in the third field, in the order the edits were made.
  EXPECT_EQ(plugin.applied, (std::vector<Call>{{5, 3, -1}, {0, 3, -1}}));
  EXPECT_EQ(plugin.forEditor, (std::vector<Call>{{5, 3, -1}, {0, 3, -1}}));
}

// A known index returns true, and index 9 returns false. Applying uses source 1, and the third
// field takes the third argument or -1 when it is omitted. The editor hears nothing until the
// timer steps; later steps only add "idle". The value 0.75 lands on 50 for parameter 2.
TEST(IPlugAPIBase, HostChangesApplyAtOnceAndReachThePageAtTheNextTickBeforeTheIdleHook)
{
  TestPlugin plugin;
  EXPECT_TRUE(plugin.SetParameterValueFromHost(2, 0.75, 17));
  EXPECT_TRUE(plugin.SetParameterValueFromHost(4, 1.0));
  EXPECT_FALSE(plugin.SetParameterValueFromHost(9, 1.0));
  EXPECT_EQ(plugin.GetParam(2)->Value(), 50.0);
  EXPECT_EQ(plugin.applied, (std::vector<Call>{{2, 1, 17}, {4, 1, -1}}));
  EXPECT_TRUE(plugin.forEditor.empty());
  EXPECT_TRUE(plugin.events.empty());

  ASSERT_TRUE(plugin.GetIdleTimer()->Step());
  EXPECT_EQ(plugin.events, (std::vector<std::string>{"SPVFD(2, 0.750000)", "SPVFD(4, 1.000000)", "idle"}));
  plugin.GetIdleTimer()->Step();
  EXPECT_EQ(plugin.events.back(), "idle");
  EXPECT_EQ(plugin.events.size(), 4u);
}

// After kHostChangeQueueSize + 10 changes to parameter 0, the tick emits that many queued relays
// plus one for each of the six parameters, then "idle". For a queue of N, the last relay, for
// parameter 5, sits at index N + 5.
TEST(IPlugAPIBase, AFullRelaySendsEveryValueOnceMore)
{
  TestPlugin plugin;
  plugin.record = false;
  for (std::size_t i = 0; i < IPlugAPIBase::kHostChangeQueueSize + 10; ++i)
    plugin.SetParameterValueFromHost(0, 0.5);
  plugin.OnIdleTick();
  EXPECT_EQ(plugin.events.size(), IPlugAPIBase::kHostChangeQueueSize + 6 + 1);
  EXPECT_EQ(plugin.events[IPlugAPIBase::kHostChangeQueueSize + 5], "SPVFD(5, 0.000000)");
  EXPECT_EQ(plugin.events.back(), "idle");
}

// A hundred host changes cycle through all six indices and allocate nothing while the counter is
// live.
TEST(IPlugAPIBase, HostChangesAllocateNothing)
{
  TestPlugin plugin;
  AllocationCounter counter;
  for (int i = 0; i < 100; ++i)
    plugin.SetParameterValueFromHost(i % 6, 0.01 * i, i);
  EXPECT_EQ(counter.allocations(), 0u);
}

// Only a call passing true goes to the host, and it returns true only when a host is attached. The
// size is recorded in every case, even without a host.
TEST(IPlugAPIBase, EditorResizeRecordsTheSizeAndAsksTheHostOnlyForAPlatformResize)
{
  RecordingHost host;
  TestPlugin plugin;
  plugin.SetHostCallbacks(&host);
  EXPECT_TRUE(plugin.EditorResize(812, 609, true));
  EXPECT_FALSE(plugin.EditorResize(900, 700, false));
  EXPECT_EQ(plugin.GetEditorWidth(), 900);
  EXPECT_EQ(plugin.GetEditorHeight(), 700);
  EXPECT_EQ(host.Events(), std::vector<std::string>{"resize 812x609"});
  plugin.SetHostCallbacks(nullptr);
  EXPECT_FALSE(plugin.EditorResize(1000, 750, true));
  EXPECT_EQ(plugin.GetEditorWidth(), 1000);
}

// The initial 0 is not reported, and the repeated 5 is reported once. Going to 0 and back to 5
// adds two reports, for a total of 3.
TEST(IPlugAPIBase, LatencyChangesAreReportedOnlyWhenTheValueChanges)
{
  RecordingHost host;
  TestPlugin plugin;
  plugin.SetHostCallbacks(&host);
  plugin.SetLatency(0);
  EXPECT_EQ(host.latencyReports.load(), 0);
  plugin.SetLatency(5);
  plugin.SetLatency(5);
  EXPECT_EQ(host.latencyReports.load(), 1);
  plugin.SetLatency(0);
  plugin.SetLatency(5);
  EXPECT_EQ(host.latencyReports.load(), 3);
  EXPECT_EQ(host.latency.load(), 5);
}

// The default interval is 50 ms. CreateIdleTimer yields a timer whose tick count starts at 0 and
// whose first step runs the idle hook. A Config's idleTimerIntervalMs sets the interval of a
// plug-in built from it.
TEST(IPlugAPIBase, CreateIdleTimerReplacesTheEarlierTimer)
{
  TestPlugin plugin;
  Timer* first = plugin.GetIdleTimer();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetIntervalMs(), 50);
  plugin.CreateIdleTimer();
  ASSERT_NE(plugin.GetIdleTimer(), nullptr);
  EXPECT_EQ(plugin.GetIdleTimer()->GetTickCount(), 0);
  EXPECT_TRUE(plugin.GetIdleTimer()->Step());
  EXPECT_EQ(plugin.events, std::vector<std::string>{"idle"});

  Config fast = TestPlugin::MakeConfig();
  fast.idleTimerIntervalMs = 20;
  Plugin twentyMs(InstanceInfo{}, fast);
  EXPECT_EQ(twentyMs.GetIdleTimer()->GetIntervalMs(), 20);
}
