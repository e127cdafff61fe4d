/*
 * Checks the calls a plug-in makes to its page: parameter values normalised to 0..1 with six
 * decimals, and tagged and control messages whose payload goes as Base64 with a size argument of
 * the encoded length plus one. TestPlugin captures each call in its events, while a plug-in
 * without a web view drops them.
 */
#include "platform/IEditorDelegate.h"

#include "tests/platform/TestPlugin.h"

#include <gtest/gtest.h>

TEST(IEditorDelegate, SendersMakeThePageCalls)
{
  TestPlugin plugin;
  plugin.SendParamValueToPage(3, 0.5, true);
  plugin.SendParamValueToPage(0, 37.5, false);  // plain: normalised as the parameter does it
  plugin.SendParamValueToPage(0, 500.0, false); // beyond the range
  plugin.SendParamValueToPage(5, 0.6, false);   // stepped switch
  plugin.SendParamValueToPage(6, 0.5, true);    // no such parameter: nothing
  plugin.SendTaggedMessageToPage(7, 3, "abc");
  plugin.SendTaggedMessageToPage(7, 0, nullptr);
  plugin.SendTaggedMessageToPage(-901, -4, "xyz"); // a negative size sends an empty payload
  plugin.SendControlValueToPage(2, 0.25);
  plugin.SendControlMessageToPage(2, 90, 1, "a");
  // Three payload bytes encode to four letters, so the size argument is 5; an empty or
  // negative-size payload gives 1.
  const std::vector<std::string> expected = {
      "SPVFD(3, 0.500000)",   "SPVFD(0, 0.187500)",    "SPVFD(0, 1.000000)",
      "SPVFD(5, 1.000000)",   "SAMFD(7, 5, \"YWJj\")", "SAMFD(7, 1, \"\")",
      "SAMFD(-901, 1, \"\")", "SCVFD(2, 0.250000)",    "SCMFD(2, 90, 5, \"YQ==\")",
  };
  EXPECT_EQ(plugin.events, expected);
}

TEST(IEditorDelegate, CallsLongerThanTheLimitAreCutToExactlyTheLimit)
{
  TestPlugin plugin;
  // SAMFD(1000, 1048553, "<1048552 characters>") is 24 + 1048552 = 1,048,576 bytes long.
  const std::size_t payload = 786414;
  const std::size_t exact = 1048576;
  // 786414 bytes encode to 1048552 letters, exactly at the limit; three more bytes add four
  // letters and the call is cut back to the limit.
  plugin.SendTaggedMessageToPage(1000, static_cast<int>(payload), std::string(payload, 'x').data());
  plugin.SendTaggedMessageToPage(1000, static_cast<int>(payload + 3), std::string(payload + 3, 'x').data());
  ASSERT_EQ(plugin.events.size(), 2u);
  EXPECT_EQ(plugin.events[0].size(), exact);
  EXPECT_EQ(plugin.events[0].back(), ')'); // whole
  EXPECT_EQ(plugin.events[1].size(), 1048576u);
  EXPECT_NE(plugin.events[1].back(), ')'); // cut
}

TEST(IEditorDelegate, DefaultsOpenNothingAndCloseRunsTheHook)
{
  struct Bare : Plugin
  {
    Bare() : Plugin(InstanceInfo{}, TestPlugin::MakeConfig()) {}
    void OnEditorClosed() override { closed = true; }
    bool closed = false;
  } plugin;
  // By default no init function is set, so callers must check it before calling.
  EXPECT_FALSE(plugin.EditorInitFunction);
  int loads = 0;
  plugin.EditorInitFunction = [&] { ++loads; };
  plugin.EditorInitFunction();
  EXPECT_EQ(loads, 1);
  int parent = 0;
  // With no editor the base opens nothing and handles no tagged message or key.
  EXPECT_EQ(plugin.OpenEditorWindow(&parent), nullptr);
  EXPECT_FALSE(plugin.OnTaggedMessage(5, -1, 0, nullptr));
  EXPECT_FALSE(plugin.OnEditorKeyDown(IKeyPress{}));
  plugin.SendParamValueToPage(0, 0.5, true); // dropped without a web view
  plugin.CloseEditorWindow();
  EXPECT_TRUE(plugin.closed);
}
