/*
 * Checks the script texts PageCall builds for the page, and how LimitScriptLength cuts a script.
 * Doubles are printed with six decimals. Byte payloads go as base64 text after a size argument.
 */
#include "platform/PageCall.h"

#include <gtest/gtest.h>
#include <string>

TEST(PageCall, CallTextsAsThePageExpectsThem)
{
  const std::string abc = "abc";
  struct Case
  {
    std::string got;
    const char* expected;
  };
  // The size argument is the base64 length plus one: four characters give 5, an empty payload
  // gives 1, and eight characters give 9.
  const Case cases[] = {
      {PageCall::SPVFD(3, 0.5), "SPVFD(3, 0.500000)"},
      {PageCall::SPVFD(0, 0.1875), "SPVFD(0, 0.187500)"},
      {PageCall::SAMFD(7, abc.data(), 3), "SAMFD(7, 5, \"YWJj\")"},
      {PageCall::SAMFD(7, nullptr, 0), "SAMFD(7, 1, \"\")"},
      {PageCall::SAMFD(-901, "a", 1), "SAMFD(-901, 5, \"YQ==\")"},
      {PageCall::SAMFD(200, "ab", 2), "SAMFD(200, 5, \"YWI=\")"},
      {PageCall::SCVFD(-1, 1.0), "SCVFD(-1, 1.000000)"},
      {PageCall::SCMFD(2, 90, "abcd", 4), "SCMFD(2, 90, 9, \"YWJjZA==\")"},
      {PageCall::SMMFD(144, 60, 127), "SMMFD(144, 60, 127)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.got, c.expected);
}

TEST(PageCall, LongCallsAreCutToTheLimit)
{
  // A script of exactly kMaxScriptLength is kept, one longer is cut back to 1048576, and an empty
  // one stays empty.
  std::string exact(PageCall::kMaxScriptLength, 'x');
  PageCall::LimitScriptLength(exact);
  EXPECT_EQ(exact.size(), 1048576u);
  std::string longer(PageCall::kMaxScriptLength + 1, 'x');
  PageCall::LimitScriptLength(longer);
  EXPECT_EQ(longer.size(), 1048576u);
  std::string empty;
  PageCall::LimitScriptLength(empty);
  EXPECT_TRUE(empty.empty());
}
