/*
 * Checks ParseChannelIOStr, which turns blank-separated configurations into channel counts per
 * bus: a dash separates inputs from outputs and a dot separates buses. Blanks around and between
 * entries are skipped, but one malformed entry rejects the whole string.
 */
#include "platform/IOConfig.h"

#include <gtest/gtest.h>

TEST(IOConfig, ParsesTheProductsChannelConfigurations)
{
  const auto configs = ParseChannelIOStr("1-1 2-2");
  ASSERT_EQ(configs.size(), 2u);
  EXPECT_EQ(configs[0].NBuses(kInput), 1);
  EXPECT_EQ(configs[0].NBuses(kOutput), 1);
  EXPECT_EQ(configs[0].NChansOnBus(kInput, 0), 1);
  EXPECT_EQ(configs[0].NChansOnBus(kOutput, 0), 1);
  EXPECT_EQ(configs[1].NChansOnBus(kInput, 0), 2);
  EXPECT_EQ(configs[1].NChansOnBus(kOutput, 0), 2);
  EXPECT_EQ(configs[1].NChansOnBus(kOutput, 1), 0); // no second bus
  EXPECT_EQ(configs[1].NChansOnBus(kOutput, -1), 0);
}

TEST(IOConfig, SeveralBusesAndBlanks)
{
  const auto configs = ParseChannelIOStr("  2.2-2   0-2 ");
  ASSERT_EQ(configs.size(), 2u);
  EXPECT_EQ(configs[0].NBuses(kInput), 2);
  EXPECT_EQ(configs[0].GetTotalNChannels(kInput), 4);
  EXPECT_EQ(configs[1].GetTotalNChannels(kInput), 0);
  EXPECT_EQ(configs[1].GetTotalNChannels(kOutput), 2);
}

TEST(IOConfig, MalformedTextGivesNoConfigurations)
{
  // "1-1 2" fails whole although its first entry is valid, and "1-65" refuses a bus of 65
  // channels.
  for (const char* text : {"", "   ", "1", "1-", "-1", "1-1-1", "a-b", "1-1 2", "1..2-2", "2.-2", "1-65", "1-x1"})
    EXPECT_TRUE(ParseChannelIOStr(text).empty()) << '"' << text << '"';
}
