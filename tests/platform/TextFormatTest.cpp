#include "platform/TextFormat.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <iostream>
#include <limits>
#include <locale>

namespace
{
// A C++ locale whose decimal separator is a comma, so that the test notices a formatter that asks
// std::locale even on a machine without any installed comma locale.
struct CommaDecimals : std::numpunct<char>
{
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

// Puts comma locales in place for the test's duration: the C++ global locale always, the C library's
// number locale when the machine has a German one.
class CommaLocale
{
public:
  CommaLocale() : mPrevious(std::locale::global(std::locale(std::locale::classic(), new CommaDecimals)))
  {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8"})
      if (std::setlocale(LC_NUMERIC, name) != nullptr)
      {
        mCLocale = name;
        break;
      }
  }
  ~CommaLocale()
  {
    std::setlocale(LC_NUMERIC, "C");
    std::locale::global(mPrevious);
  }
  const char* CLocale() const { return mCLocale; }

private:
  std::locale mPrevious;
  const char* mCLocale = nullptr;
};
} // namespace

TEST(TextFormat, DirectivesAsPrintfWritesThem)
{
  struct Case
  {
    std::string got;
    const char* expected;
  };
  const Case cases[] = {
      {FormatText("SPVFD(%i, %f)", {0, 0.5}), "SPVFD(0, 0.500000)"},
      {FormatText("%i|%d", {-901, 42}), "-901|42"},
      {FormatText("%lu", {5ul}), "5"},
      {FormatText("%u", {4294967295u}), "4294967295"},
      {FormatText("%f", {-0.0}), "-0.000000"},
      {FormatText("%f", {1234567.125}), "1234567.125000"},
      {FormatText("%f", {200}), "200.000000"}, // an integer given to %f
      {FormatText("%i", {2.9}), "2"},          // a number given to %i is cut toward zero
      {FormatText("%f", {std::numeric_limits<double>::infinity()}), "inf"},
      {FormatText("%f", {-std::numeric_limits<double>::infinity()}), "-inf"},
      {FormatText("%f", {std::numeric_limits<double>::quiet_NaN()}), "nan"},
      {FormatText("\"name\":\"%s\", ", {"Corrective EQ"}), "\"name\":\"Corrective EQ\", "},
      {FormatText("100%% %x %i", {1}), "100% %x 1"}, // unknown directive stays, arguments keep their order
      {FormatText("%i %i", {7}), "7 %i"},            // a directive without an argument stays
      {FormatText("%", {}), "%"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.got, c.expected);
  EXPECT_EQ(FormatText("%f", {1e300}).size(), 301u + 7u);
}

TEST(TextFormat, FixedPointMatchesTheCLibraryInTheCLocale)
{
  // Rounding at the sixth digit follows the exact binary value, as the C library does.
  for (double v : {0.0000004, 0.0000005, 0.0000015, 0.1875, 2.0 / 3.0, -123.4567895, 1e15 + 0.5, 0.6665})
  {
    char expected[64];
    std::snprintf(expected, sizeof expected, "%f", v);
    EXPECT_EQ(FormatText("%f", {v}), expected);
  }
}

TEST(TextFormat, NumbersIgnoreTheUsersLocale)
{
  CommaLocale comma;
  if (comma.CLocale() == nullptr)
    std::cout << "no comma C locale installed; checking against a comma C++ locale only\n";
  EXPECT_EQ(FormatText("SPVFD(%i, %f)", {0, 0.5}), "SPVFD(0, 0.500000)");
  for (double v : {0.5, -0.25, 1234567.875, 1e-7, 100.0})
  {
    const std::string text = FormatText("%f", {v});
    EXPECT_EQ(text.find(','), std::string::npos) << text;
    EXPECT_NE(text.find('.'), std::string::npos) << text;
  }
  EXPECT_EQ(FormatText("%i", {1234567}), "1234567"); // no grouping either
}
