/*
 * Tests JsonText's output for nlohmann::json values. The text is compact with sorted keys, and
 * integral doubles keep a trailing .0 while integers stay plain. Other doubles take their shortest
 * exact form, and non-finite numbers become null. Non-ASCII text passes through unescaped, only
 * quotes, backslashes and control characters are escaped, and invalid bytes are each replaced by a
 * fixed sequence instead of failing.
 */
#include "platform/JsonText.h"

#include <gtest/gtest.h>
#include <limits>

using nlohmann::json;

TEST(JsonText, CompactSortedAndShortestNumbers)
{
  json value = {{"version", "1.0.2"}, {"params", json::array({{{"value", 100.0}, {"name", "Corrective EQ"}}})},
                {"count", 6},         {"tilt", -4.5},
                {"third", 1.0 / 3.0}, {"big", 1e300},
                {"neg", -0.0}};
  EXPECT_EQ(JsonText(value), "{\"big\":1e+300,\"count\":6,\"neg\":-0.0,\"params\":[{\"name\":\"Corrective EQ\","
                             "\"value\":100.0}],\"third\":0.3333333333333333,\"tilt\":-4.5,\"version\":\"1.0.2\"}");
}

TEST(JsonText, NonFiniteNumbersAreNull)
{
  json value = json::array({std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()});
  EXPECT_EQ(JsonText(value), "[null,null,null]");
}

TEST(JsonText, TextOutsideAsciiStaysUtf8AndOnlyRequiredEscapes)
{
  json value = {{"name", "Grüße \"a\\b\"\n\x01"}};
  EXPECT_EQ(JsonText(value), "{\"name\":\"Grüße \\\"a\\\\b\\\"\\n\\u0001\"}");
}

TEST(JsonText, InvalidUtf8IsReplacedNotFatal)
{
  json value = {{"trackname", std::string("Bass \xff\xfe take")}, {"ok", 1}};
  EXPECT_EQ(JsonText(value), "{\"ok\":1,\"trackname\":\"Bass \xEF\xBF\xBD\xEF\xBF\xBD take\"}");
}
