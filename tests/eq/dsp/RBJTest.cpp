/*
 * Checks the RBJ designs against fixed numbers: the bit-pattern square root, the parabolic sine
 * and its refinement, the shelf coefficients those approximations give at 48 kHz, the shelf
 * plateaus and band-shelf peak, the flat cases at 0 dB, the cookbook shapes read through their
 * frequency responses, and the parameter records. Each test builds its own designs, and nothing is
 * shared between tests. Biquads are read directly after configure, while whole filters are read
 * through frequencyResponse.
 */
#include "eq/dsp/RBJ.h"

#include "eq/dsp/Filter.h"

#include <cmath>
#include <gtest/gtest.h>

namespace
{
using namespace Dsp;

// One channel of Direct Form II state wrapped around design D, so a test can call applyParams and
// frequencyResponse on it.
template <class D> using Plain = FilterDesign<D, 1, DirectFormII>;

template <class D> double magnitudeDb(const Plain<D>& f, double hz, double rate)
{
  // frequencyResponse takes a fraction of the rate, so 1000 Hz at 48000 becomes about 0.0208; a
  // zero magnitude would give minus infinity here.
  return 20.0 * std::log10(std::abs(f.frequencyResponse(hz / rate)));
}

// The bit-pattern square root: exact at even powers of two, linear between.
TEST(RBJ, BitPatternSquareRoot)
{
  const struct
  {
    double v, expected;
  } cases[] = {{1.0, 1.0}, {4.0, 2.0}, {2.0, 1.5}, {9.0, 3.125}, {16.0, 4.0}, {0.25, 0.5}};
  for (const auto& c : cases)
    EXPECT_EQ(RBJ::bitPatternSqrt(c.v), c.expected) << c.v;
}

// The shelves and the band shelf at 48 kHz, 1000 Hz, +6 dB, slope 1 / one
// octave: the approximations give these coefficients, not the cookbook's.
TEST(RBJ, ShelfCoefficientsAt48k)
{
  // This is about 0.1309 rad. The true sine is about 0.1305, the parabola overshoots to 0.1597,
  // and refining brings it to 0.1295.
  constexpr double w0 = twoPi * 1000.0 / 48000.0;
  EXPECT_NEAR(RBJ::parabolicSine(w0), 0.1597222, 5e-8);
  // Shifting by a quarter turn makes the same function stand in for the cosine, about 0.99144 at
  // this angle.
  EXPECT_NEAR(RBJ::parabolicSine(w0 + pi / 2.0), 0.9930555, 5e-8);
  EXPECT_NEAR(RBJ::refineParabola(RBJ::parabolicSine(w0)), 0.1295247, 5e-8);
  EXPECT_NEAR(RBJ::refineParabola(RBJ::parabolicSine(w0 + pi / 2.0)), 0.9915039, 5e-8);

  RBJ::Design::LowShelf low;
  low.configure(48000, 1000, 6, 1);
  RBJ::Design::HighShelf high;
  high.configure(48000, 1000, 6, 1);
  RBJ::Design::BandShelf band;
  band.configure(48000, 1000, 6, 1);

  const struct
  {
    const char* name;
    // A reference into the designs declared above, which outlive the array.
    const Biquad& b;
    double a0, a1, a2, b0, b1, b2;
  } cases[] = {
      {"LowShelf", low.biquad(), 3.111212, -1.805291, 0.814219, 1.040542, -1.800848, 0.778120},
      {"HighShelf", high.biquad(), 2.291867, -1.730682, 0.747802, 1.917522, -3.461684, 1.561283},
      {"BandShelf", band.biquad(), 1.032778, -1.920072, 0.936525, 1.031587, -1.920072, 0.904938},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(c.b.getA0(), c.a0, 5e-7);
    EXPECT_NEAR(c.b.getA1(), c.a1, 5e-7);
    EXPECT_NEAR(c.b.getA2(), c.a2, 5e-7);
    EXPECT_NEAR(c.b.getB0(), c.b0, 5e-7);
    EXPECT_NEAR(c.b.getB1(), c.b1, 5e-7);
    EXPECT_NEAR(c.b.getB2(), c.b2, 5e-7);
  }
}

// Whatever the approximations give, the shelves' plateaus are exact; the band
// shelf's peak is 5.9994 dB rather than 6.
TEST(RBJ, ShelfPlateausAndPeak)
{
  Plain<RBJ::Design::LowShelf> low;
  low.applyParams({48000, 1000, 6, 1});
  Plain<RBJ::Design::HighShelf> high;
  high.applyParams({48000, 1000, 6, 1});
  Plain<RBJ::Design::BandShelf> band;
  band.applyParams({48000, 1000, 6, 1});

  // Frequency 0 is DC and 24000 is Nyquist at this rate, the two ends where each shelf reaches its
  // plateau.
  EXPECT_NEAR(magnitudeDb(low, 0, 48000), 6.0, 1e-9);
  EXPECT_NEAR(magnitudeDb(low, 24000, 48000), 0.0, 1e-9);
  EXPECT_NEAR(magnitudeDb(high, 0, 48000), 0.0, 1e-9);
  EXPECT_NEAR(magnitudeDb(high, 24000, 48000), 6.0, 1e-9);
  EXPECT_NEAR(magnitudeDb(band, 1000, 48000), 5.9994, 5e-5);
}

// A gain of 0 dB makes numerator and denominator equal: a flat response.
// So does a band-shelf centre of 0 Hz (no width to spread).
TEST(RBJ, FlatCases)
{
  RBJ::Design::LowShelf low;
  low.configure(44100, 300, 0, 0.7);
  RBJ::Design::HighShelf high;
  high.configure(44100, 5000, 0, 2);
  RBJ::Design::BandShelf band;
  band.configure(44100, 800, 0, 1.5);
  RBJ::Design::BandShelf atZero;
  // A 0 Hz centre with 9 dB of gain must still come out flat.
  atZero.configure(44100, 0, 9, 1);
  for (const Biquad* b : {&low.biquad(), &high.biquad(), &band.biquad(), &atZero.biquad()})
  {
    // Compared exactly: numerator and denominator must match bit for bit, not merely closely.
    EXPECT_EQ(b->getB0(), 1.0);
    EXPECT_EQ(b->getB1(), b->getA1());
    EXPECT_EQ(b->getB2(), b->getA2());
  }
}

// The designs with the library functions: plain cookbook shapes.
TEST(RBJ, CookbookShapes)
{
  constexpr double rate = 44100;
  Plain<RBJ::Design::LowPass> lowPass;
  lowPass.applyParams({rate, 1000, 0.7071067811865476});
  Plain<RBJ::Design::HighPass> highPass;
  highPass.applyParams({rate, 1000, 0.7071067811865476});
  Plain<RBJ::Design::BandPass2> bandPass;
  bandPass.applyParams({rate, 1000, 1});
  Plain<RBJ::Design::BandStop> bandStop;
  bandStop.applyParams({rate, 1000, 1});
  Plain<RBJ::Design::AllPass> allPass;
  allPass.applyParams({rate, 1000, 1});

  const struct
  {
    const char* name;
    const Filter& f;
    double hz, expectedDb, tolerance;
  } cases[] = {
      {"low-pass DC", lowPass, 0, 0.0, 1e-9},
      {"low-pass cutoff", lowPass, 1000, -3.0103, 1e-4},
      {"high-pass Nyquist", highPass, 22050, 0.0, 1e-9},
      {"high-pass cutoff", highPass, 1000, -3.0103, 1e-4},
      {"band-pass peak", bandPass, 1000, 0.0, 1e-9},
      {"band-stop notch", bandStop, 1000, -300.0, 1e9},
      {"band-stop DC", bandStop, 0, 0.0, 1e-9},
      {"all-pass", allPass, 3000, 0.0, 1e-9},
  };
  for (const auto& c : cases)
  {
    const double db = 20.0 * std::log10(std::abs(c.f.frequencyResponse(c.hz / rate)));
    // Below -200 dB the case is a notch whose magnitude may be near zero or exactly zero, so it
    // only has to lie under -100 dB.
    if (c.expectedDb < -200)
      EXPECT_LT(db, -100.0) << c.name;
    else
      EXPECT_NEAR(db, c.expectedDb, c.tolerance) << c.name;
  }
}

TEST(RBJ, ParameterRecords)
{
  Plain<RBJ::Design::LowPass> lowPass;
  Plain<RBJ::Design::LowShelf> lowShelf;
  Plain<RBJ::Design::BandShelf> bandShelf;
  Plain<RBJ::Design::BandPass2> bandPass;

  try
  {
    // Index 3 is past the last of LowPass's three parameters.
    lowPass.describeParam(3);
    FAIL() << "index 3 of a three-parameter design must throw";
  }
  catch (const std::logic_error& e)
  {
    EXPECT_STREQ(e.what(), "invalid usage of ParamInfo");
  }
  EXPECT_STREQ(lowShelf.describeParam(3).getName(), "Slope");
  EXPECT_STREQ(bandPass.describeParam(1).getName(), "Center Frequency");
  EXPECT_STREQ(lowPass.describeParam(1).getName(), "Cutoff Frequency");
  EXPECT_STREQ(lowShelf.designName().c_str(), "RBJ Low Shelf");

  // Gain sits at index 2 in designs that have it; -1 means the design has no such parameter.
  EXPECT_EQ(lowShelf.indexOfParam(idGain), 2);
  EXPECT_EQ(bandShelf.indexOfParam(idGain), 2);
  EXPECT_EQ(lowPass.indexOfParam(idGain), -1);
  EXPECT_EQ(bandPass.indexOfParam(idGain), -1);

  const Params defaults = bandShelf.defaultParams();
  // The record always holds eight slots, and those the band shelf does not use are zero.
  EXPECT_EQ(defaults, (Params{44100, 2000, -6, 1, 0, 0, 0, 0}));
}
} // namespace
