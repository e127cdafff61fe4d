/*
 * Checks IParam, which keeps a parameter's plain value within its range, rounds stepped kinds to
 * their step and maps between plain and normalised values through a shape. Initialisers set kind,
 * label, unit, flags and default; the first one fixes the kind and later ones leave it. Set,
 * SetNormalized and the initialiser's default all clamp and round, with halves going away from
 * zero.
 */
#include "platform/IParam.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

TEST(IParam, InitialisersDeclareTheProductsParameters)
{
  IParam percent, sw;
  // A percentage is a double whose type name is "float", with label "%", no flags and step 1.
  percent.InitPercentage("Corrective EQ", 100.0, 0.0, 200.0);
  sw.InitBool("Bypass", false, "", 16);

  EXPECT_EQ(percent.GetName(), "Corrective EQ");
  EXPECT_EQ(percent.Type(), IParam::kTypeDouble);
  EXPECT_STREQ(percent.GetTypeName(), "float");
  EXPECT_EQ(percent.GetLabel(), "%");
  EXPECT_EQ(percent.Unit(), IParam::kUnitPercentage);
  EXPECT_EQ(percent.GetFlags(), 0);
  EXPECT_FALSE(percent.GetStepped());
  EXPECT_TRUE(percent.GetCanAutomate());
  EXPECT_EQ(percent.GetStep(), 1.0);
  EXPECT_EQ(percent.GetMin(), 0.0);
  EXPECT_EQ(percent.GetMax(), 200.0);
  EXPECT_EQ(percent.GetDefault(), 100.0);
  EXPECT_EQ(percent.Value(), 100.0);
  EXPECT_EQ(percent.GetDisplayType(), IParam::kDisplayLinear);
  EXPECT_EQ(percent.GetGroup(), "");

  EXPECT_EQ(sw.Type(), IParam::kTypeBool);
  EXPECT_STREQ(sw.GetTypeName(), "bool");
  EXPECT_EQ(sw.GetFlags(), 18); // stepped (2) plus the 16 it was given
  EXPECT_TRUE(sw.GetStepped());
  EXPECT_EQ(sw.Unit(), IParam::kUnitCustom);
  EXPECT_EQ(sw.Unit(), 21);
  EXPECT_EQ(sw.GetLabel(), "");
  EXPECT_EQ(sw.GetMin(), 0.0);
  EXPECT_EQ(sw.GetMax(), 1.0);
  EXPECT_EQ(sw.Value(), 0.0);
  EXPECT_STREQ(sw.GetDisplayText(0.0), "off");
  EXPECT_STREQ(sw.GetDisplayText(1.0), "on");
  // Only the two stepped values have texts; 0.5 has none.
  EXPECT_EQ(sw.GetDisplayText(0.5), nullptr);
  EXPECT_EQ(sw.NDisplayTexts(), 2);
}

TEST(IParam, KindIsKeptOnceGivenAndUnknownKindHasNoName)
{
  IParam p;
  EXPECT_EQ(p.GetTypeName(), nullptr);
  p.InitBool("Switch", true);
  // The second initialiser leaves the kind bool.
  p.InitEnum("Switch", 1, 2);
  EXPECT_EQ(p.Type(), IParam::kTypeBool);

  IParam i, e;
  i.InitInt("Count", 3, 0, 10);
  e.InitEnum("Mode", 2, 4);
  EXPECT_STREQ(i.GetTypeName(), "int");
  EXPECT_STREQ(e.GetTypeName(), "enum");
  // An enum of 4 entries runs from 0 to 3.
  EXPECT_EQ(e.GetMax(), 3.0);
  EXPECT_TRUE(i.GetStepped());
}

TEST(IParam, DefaultsAreRoundedAndLimitedByTheInitialiser)
{
  IParam stepped, wide;
  stepped.InitInt("n", 0, 0, 10);
  // The stepped default 2.5 rounds up to 3, and a default of 250 is clamped to the maximum 200,
  // for the value as well.
  stepped.InitDouble("n", 2.5, 0.0, 10.0, 1.0, "", IParam::kFlagStepped);
  EXPECT_EQ(stepped.GetDefault(), 3.0);
  wide.InitPercentage("p", 250.0, 0.0, 200.0);
  EXPECT_EQ(wide.GetDefault(), 200.0);
  EXPECT_EQ(wide.Value(), 200.0);
}

TEST(IParam, PlainAndNormalisedValues)
{
  IParam corrective, brightness, sw;
  corrective.InitPercentage("Corrective EQ", 100.0, 0.0, 200.0);
  brightness.InitPercentage("Brightness", 0.0, -100.0, 100.0);
  sw.InitBool("Bypass", false);

  struct Case
  {
    IParam* param;
    double plain;
    double stored;     // after Set
    double normalized; // ToNormalized(plain)
  };
  const Case cases[] = {
      {&corrective, 37.5, 37.5, 0.1875}, // continuous parameters keep fractions
      {&corrective, 250.0, 200.0, 1.0},  // limited to the range
      {&corrective, -3.0, 0.0, 0.0},
      {&brightness, 33.3, 33.3, 0.6665},
      {&brightness, -100.0, -100.0, 0.0},
      {&sw, 0.6, 1.0, 1.0}, // stepped: rounded to the step
      {&sw, 0.5, 1.0, 1.0}, // halves away from zero
      {&sw, 0.49, 0.0, 0.0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.param->GetName() + " " + std::to_string(c.plain));
    c.param->Set(c.plain);
    EXPECT_DOUBLE_EQ(c.param->Value(), c.stored);
    EXPECT_DOUBLE_EQ(c.param->ToNormalized(c.plain), c.normalized);
    EXPECT_DOUBLE_EQ(c.param->GetNormalized(), c.normalized);
  }

  // SetNormalized clamps too: 1.5 gives the maximum 200.
  corrective.SetNormalized(0.1875);
  EXPECT_DOUBLE_EQ(corrective.Value(), 37.5);
  corrective.SetNormalized(1.5);
  EXPECT_DOUBLE_EQ(corrective.Value(), 200.0);
  sw.SetNormalized(0.6);
  EXPECT_EQ(sw.Value(), 1.0);
  EXPECT_TRUE(sw.Bool());
}

TEST(IParam, SteppedRoundingTakesHalvesAwayFromZero)
{
  IParam p;
  p.InitDouble("p", 0.0, -10.0, 10.0, 0.5, "", IParam::kFlagStepped);
  // With step 0.5, 0.74 rounds down to 0.5 and 0.75 up to 1.0; 9.9 rounds to 10.0, still inside
  // the range.
  const double cases[][2] = {{0.25, 0.5}, {-0.25, -0.5}, {0.74, 0.5}, {0.75, 1.0}, {-0.75, -1.0}, {9.9, 10.0}};
  for (const auto& [in, out] : cases)
    EXPECT_DOUBLE_EQ(p.Constrain(in), out) << in;
}

TEST(IParam, NaNNeverReachesTheValue)
{
  IParam p;
  p.InitPercentage("Tonal Shaping", 100.0, 0.0, 200.0);
  // NaN leaves the value as it was, through the plain and the normalised setter alike, while
  // infinity clamps to the maximum.
  p.Set(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(p.Value(), 100.0);
  p.SetNormalized(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(p.Value(), 100.0);
  p.Set(std::numeric_limits<double>::infinity());
  EXPECT_EQ(p.Value(), 200.0);
}

TEST(IParam, ShapesMapBothWaysAndNameTheirDisplayType)
{
  struct Case
  {
    const char* name;
    const IParam::Shape& shape;
    double min, max;
    double plainAtHalf;
    IParam::EDisplayType display;
  };
  // Exp maps half to the geometric mean of the ends, sqrt(20 × 20000) ≈ 632.5; a power curve gives
  // min + (max - min) × 0.5^exponent, so pow 3 over 0 to 8 gives 1. Exponents 3, 2 and 0.5 name
  // cube root, square root and squared, and 0.3 names cubed.
  const Case cases[] = {
      {"linear", ShapeLinear(), 0.0, 200.0, 100.0, IParam::kDisplayLinear},
      {"exp", ShapeExp(), 20.0, 20000.0, std::sqrt(20.0 * 20000.0), IParam::kDisplayLog},
      {"pow 3", ShapePowCurve(3.0), 0.0, 8.0, 1.0, IParam::kDisplayCubeRoot},
      {"pow 2", ShapePowCurve(2.0), 0.0, 4.0, 1.0, IParam::kDisplaySquareRoot},
      {"pow 1", ShapePowCurve(1.0), 0.0, 4.0, 2.0, IParam::kDisplayLinear},
      {"pow 0.5", ShapePowCurve(0.5), 0.0, 4.0, 4.0 * std::sqrt(0.5), IParam::kDisplaySquared},
      {"pow 0.3", ShapePowCurve(0.3), 0.0, 4.0, 4.0 * std::pow(0.5, 0.3), IParam::kDisplayCubed},
      {"exp, range through 0", ShapeExp(), -1.0, 1.0, 0.0, IParam::kDisplayLog}, // falls back to linear
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    IParam p;
    // Each parameter starts at its minimum with step 0.001 and no flags, so no value is rounded to
    // a step.
    p.InitDouble("p", c.min, c.min, c.max, 0.001, "", 0, "", c.shape);
    EXPECT_EQ(p.GetDisplayType(), c.display);
    EXPECT_NEAR(p.FromNormalized(0.5), c.plainAtHalf, 1e-9 * c.max);
    EXPECT_NEAR(p.ToNormalized(c.plainAtHalf), 0.5, 1e-12);
    EXPECT_DOUBLE_EQ(p.FromNormalized(0.0), c.min);
    EXPECT_DOUBLE_EQ(p.FromNormalized(1.0), c.max);
  }
  EXPECT_EQ(ShapePowCurve(2.5).GetDisplayType(), IParam::kDisplaySquareRoot); // "above 2.5" is strict
  // 0.4, like 0.5, names squared, while 0.3 names cubed.
  EXPECT_EQ(ShapePowCurve(0.4).GetDisplayType(), IParam::kDisplaySquared);
}
