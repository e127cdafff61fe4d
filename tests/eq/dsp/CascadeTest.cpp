/*
 * Tests second-order sections and the cascade built from a pole–zero layout. Biquad tests set
 * coefficients directly, from one or two roots, and by scaling, then recover the roots through
 * BiquadPoleState. Cascade tests fill a Layout, call setCascadeStorage before setLayout, and
 * compare the responses with stage products and the normal gain.
 */
#include "eq/dsp/Cascade.h"

#include <cmath>
#include <gtest/gtest.h>

namespace
{
using namespace Dsp;

TEST(Biquad, CoefficientSetters)
{
  Biquad b;
  // Arguments run a0, a1, a2, b0, b1, b2; the others are divided by a0 while a0 is kept, e.g. b0 =
  // 4 / 2 = 2.
  b.assignCoefficients(2, 1, 0.5, 4, 3, 2);
  EXPECT_EQ(b.getA0(), 2);
  EXPECT_EQ(b.getA1(), 0.5);
  EXPECT_EQ(b.getA2(), 0.25);
  EXPECT_EQ(b.getB0(), 2);
  EXPECT_EQ(b.getB1(), 1.5);
  EXPECT_EQ(b.getB2(), 1);

  // -zero + z^-1: b0 carries the zero, b1 is 1.
  b.setOnePole(complex_t(0.5, 0), complex_t(-0.25, 0));
  EXPECT_EQ(b.getA1(), -0.5);
  EXPECT_EQ(b.getA2(), 0);
  EXPECT_EQ(b.getB0(), 0.25);
  EXPECT_EQ(b.getB1(), 1);
  EXPECT_EQ(b.getB2(), 0);

  // Arguments alternate pole, zero: a1 = -(p1 + p2) = -0.6, a2 = p1 p2 = 0.09 + 0.16 = 0.25, b1 =
  // -(-1 + 0.5) = 0.5, b2 = -1 × 0.5.
  b.setTwoPole(complex_t(0.3, 0.4), complex_t(-1, 0), complex_t(0.3, -0.4), complex_t(0.5, 0));
  EXPECT_DOUBLE_EQ(b.getA1(), -0.6);
  EXPECT_DOUBLE_EQ(b.getA2(), 0.25);
  EXPECT_DOUBLE_EQ(b.getB1(), 0.5);
  EXPECT_DOUBLE_EQ(b.getB2(), -0.5);
  EXPECT_EQ(b.getB0(), 1);

  // Only the numerator is scaled; the a-coefficients keep their values.
  b.applyScale(2);
  EXPECT_DOUBLE_EQ(b.getB0(), 2);
  EXPECT_DOUBLE_EQ(b.getB1(), 1);
  EXPECT_DOUBLE_EQ(b.getB2(), -1);
  EXPECT_DOUBLE_EQ(b.getA1(), -0.6);
}

// Poles and zeros come back from the coefficients.
TEST(Biquad, PoleStateRecoversTheRoots)
{
  Biquad b;
  b.setTwoPole(complex_t(0.3, 0.4), complex_t(0.2, 0.9), complex_t(0.3, -0.4), complex_t(0.2, -0.9));
  const BiquadPoleState s(b);
  // The product of distances passes whichever conjugate comes first.
  EXPECT_NEAR(std::abs(s.poles.first - complex_t(0.3, -0.4)) * std::abs(s.poles.first - complex_t(0.3, 0.4)), 0, 1e-12);
  EXPECT_NEAR(std::abs(s.poles.second - std::conj(s.poles.first)), 0, 1e-12);
  EXPECT_NEAR(std::abs(s.zeros.first - complex_t(0.2, 0.9)) * std::abs(s.zeros.first - complex_t(0.2, -0.9)), 0, 1e-12);
  EXPECT_EQ(s.gain, 1);

  Biquad first;
  first.setOnePole(complex_t(0.5, 0), complex_t(-0.25, 0));
  const BiquadPoleState one(first);
  // The single pole comes back as -a1, here -(-0.5).
  EXPECT_EQ(one.poles.first, complex_t(-(-0.5), 0));
  EXPECT_EQ(one.zeros.first, complex_t(-0.25, 0));
  EXPECT_EQ(one.poles.second, complex_t(0, 0));
}

// Five poles make three stages, the last first-order, and the response at
// the normal frequency equals the normal gain.
TEST(Cascade, LayoutOfFivePoles)
{
  PoleZeroStage pairs[3] = {};
  // Three stage slots hold up to six poles.
  Layout layout(pairs, 6);
  layout.addPoleZeroConjugatePairs(complex_t(0.5, 0.5), complex_t(-1, 0));
  layout.addPoleZeroConjugatePairs(complex_t(0.6, 0.2), complex_t(-1, 0));
  layout.addSinglePoleZero(complex_t(0.7, 0), complex_t(-1, 0));
  layout.setNormal(0.3, 2.5);

  Biquad stages[4];
  Cascade cascade;
  cascade.setCascadeStorage(stages, 4);
  cascade.setLayout(layout);
  EXPECT_EQ(cascade.getNumStages(), 3);
  EXPECT_EQ(stages[2].getA2(), 0);
  EXPECT_EQ(stages[2].getB2(), 0);
  // setNormal takes radians per sample, frequencyResponse a fraction of the rate, hence the
  // division by twoPi.
  EXPECT_NEAR(std::abs(cascade.frequencyResponse(0.3 / twoPi)), 2.5, 1e-12);

  // Only the first stage carries the gain.
  EXPECT_EQ(stages[1].getB0(), 1);
  // A first-order stage keeps b1 at 1, as setOnePole writes it.
  EXPECT_EQ(stages[2].getB1(), 1);

  // The cascade's response is the product of its stages'.
  const complex_t product =
      stages[0].frequencyResponse(0.1) * stages[1].frequencyResponse(0.1) * stages[2].frequencyResponse(0.1);
  EXPECT_NEAR(std::abs(cascade.frequencyResponse(0.1) - product), 0, 1e-12);
}

// The layout never grows beyond its capacity, nor the cascade beyond its
// storage.
TEST(Cascade, CapacityIsKept)
{
  PoleZeroStage pairs[1] = {};
  // With room for two poles, the second pair and the single root are dropped without error.
  Layout layout(pairs, 2);
  layout.addPoleZeroConjugatePairs(complex_t(0.5, 0.5), complex_t(-1, 0));
  layout.addPoleZeroConjugatePairs(complex_t(0.1, 0.1), complex_t(-1, 0));
  layout.addSinglePoleZero(complex_t(0.2, 0), complex_t(-1, 0));
  EXPECT_EQ(layout.getNumPoles(), 2);
  EXPECT_EQ(layout[0].poles.first, complex_t(0.5, 0.5));

  PoleZeroStage many[3] = {};
  Layout big(many, 6);
  for (int i = 0; i < 3; ++i)
    big.addPoleZeroConjugatePairs(complex_t(0.5, 0.1 * (i + 1)), complex_t(-1, 0));
  Biquad stages[2];
  Cascade cascade;
  cascade.setCascadeStorage(stages, 2);
  // Three pairs would need three stages; only two fit the storage.
  cascade.setLayout(big);
  EXPECT_EQ(cascade.getNumStages(), 2);
}
} // namespace
