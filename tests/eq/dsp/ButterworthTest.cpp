#include "eq/dsp/Butterworth.h"

#include <cmath>
#include <gtest/gtest.h>

namespace
{
using namespace Dsp;
namespace Bw = Dsp::Butterworth::Design;

template <class D> using Plain = FilterDesign<D, 1, DirectFormII>;

double magnitudeDb(const Filter& f, double hz, double rate)
{
  return 20.0 * std::log10(std::abs(f.frequencyResponse(hz / rate)));
}

// Unity at 0 Hz and -3.0103 dB at the cutoff for every order; the stage count
// follows the order (the last stage first-order for odd orders).
TEST(Butterworth, LowAndHighPassForEveryOrder)
{
  const int expectedStages[] = {1, 1, 2, 2, 3, 3, 4, 4};
  for (int order = 1; order <= 8; ++order)
  {
    SCOPED_TRACE(order);
    Plain<Bw::LowPass<8>> lowPass;
    lowPass.applyParams({44100, double(order), 1000});
    Plain<Bw::HighPass<8>> highPass;
    highPass.applyParams({44100, double(order), 1000});

    EXPECT_NEAR(magnitudeDb(lowPass, 0, 44100), 0.0, 1e-9);
    EXPECT_NEAR(magnitudeDb(lowPass, 1000, 44100), -3.0103, 5e-5);
    EXPECT_NEAR(magnitudeDb(highPass, 22050, 44100), 0.0, 1e-9);
    EXPECT_NEAR(magnitudeDb(highPass, 1000, 44100), -3.0103, 5e-5);
    EXPECT_EQ(lowPass.design().numStages(), expectedStages[order - 1]);
    const Biquad& last = lowPass.design().stages()[expectedStages[order - 1] - 1];
    EXPECT_EQ(last.getA2() == 0.0 && last.getB2() == 0.0, order % 2 == 1);
  }

  Plain<Bw::LowPass<8>> eighth;
  eighth.applyParams({44100, 8, 1000});
  EXPECT_NEAR(magnitudeDb(eighth, 2000, 44100), -48.5, 0.05);

  // The order parameter is truncated toward zero.
  Plain<Bw::LowPass<8>> truncated;
  truncated.applyParams({44100, 2.9, 1000});
  EXPECT_EQ(truncated.design().numStages(), 1);
  EXPECT_EQ(truncated.design().digitalLayout().getNumPoles(), 2);
}

// Band-pass of 1000 Hz centre and width: edges at 500 and 1500 Hz, unity at
// the warped centre of the band.
TEST(Butterworth, BandPassEdgesAndNormal)
{
  for (int order : {1, 2, 5, 8})
  {
    SCOPED_TRACE(order);
    Plain<Bw::BandPass<8>> f;
    f.applyParams({44100, double(order), 1000, 1000});
    EXPECT_NEAR(magnitudeDb(f, 500, 44100), -3.0103, 5e-5);
    EXPECT_NEAR(magnitudeDb(f, 1500, 44100), -3.0103, 5e-5);
    const double normalHz = f.design().digitalLayout().getNormalW() / twoPi * 44100;
    EXPECT_NEAR(normalHz, 866.76, 0.005);
    EXPECT_NEAR(magnitudeDb(f, normalHz, 44100), 0.0, 1e-9);
    EXPECT_EQ(f.design().digitalLayout().getNumPoles(), 2 * order);
  }
  Plain<Bw::BandPass<8>> eighth;
  eighth.applyParams({44100, 8, 1000, 1000});
  EXPECT_EQ(eighth.design().numStages(), 8);
  EXPECT_EQ(eighth.filterKind(), kindHighPass);
}

// Bands reaching below 0 Hz or beyond half the rate keep their edges inside
// 1e-8 .. pi - 1e-8; the lower edge's bound leaves the upper edge alone.
TEST(Butterworth, BandEdgesAreBounded)
{
  const struct
  {
    double rate, centre, width, lowerEdge, upperEdge;
  } cases[] = {
      {44100, 10, 30, 1e-8, twoPi * 25 / 44100},
      {50000, 20000, 20000, twoPi * 10000 / 50000, pi - 1e-8},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.centre);
    for (int order : {1, 4, 8})
    {
      Plain<Bw::BandPass<8>> f;
      f.applyParams({c.rate, double(order), c.centre, c.width});
      const double expectedNormal =
          2.0 * std::atan(std::sqrt(std::tan(c.lowerEdge / 2.0) * std::tan(c.upperEdge / 2.0)));
      EXPECT_NEAR(f.design().digitalLayout().getNormalW(), expectedNormal, 1e-12);
      for (double hz : {0.0, 5.0, 100.0, 1000.0, 10000.0, c.rate / 2})
        EXPECT_TRUE(std::isfinite(std::abs(f.frequencyResponse(hz / c.rate)))) << hz;
      for (int s = 0; s < f.design().numStages(); ++s)
      {
        const Biquad& b = f.design().stages()[s];
        for (double v : {b.getA1(), b.getA2(), b.getB0(), b.getB1(), b.getB2()})
          EXPECT_TRUE(std::isfinite(v));
      }
    }
  }
}

// A mapped root whose magnitude would exceed 100 keeps its direction at
// magnitude 100: a pole placed where the denominator vanishes.
TEST(Butterworth, MappedRootsAreLimited)
{
  const double fc = 0.05, fw = 0.02;
  const double ww = twoPi * fw;
  const double wc2 = twoPi * fc - ww / 2.0;
  const double wc = wc2 + ww;
  const double b = 1.0 / std::tan((wc - wc2) / 2.0);
  // (1 + x) / (1 - x) = -(b + 1) / (b - 1) makes d vanish.
  const double c = -(b + 1.0) / (b - 1.0);
  const double x = (c - 1.0) / (c + 1.0);

  PoleZeroStage analogPairs[1] = {};
  Layout analog(analogPairs, 1);
  analog.addSinglePoleZero(complex_t(x, 0.0), complex_t(std::numeric_limits<double>::infinity(), 0.0));
  PoleZeroStage digitalPairs[1] = {};
  Layout digital(digitalPairs, 2);
  BandPassTransform(fc, fw, digital, analog);

  ASSERT_EQ(digital.getNumPoles(), 2);
  const ComplexPair poles = digital[0].poles;
  const double m1 = std::abs(poles.first), m2 = std::abs(poles.second);
  EXPECT_NEAR(std::max(m1, m2), 100.0, 1e-9);
  EXPECT_LE(std::min(m1, m2), 100.0);
  EXPECT_EQ(digital[0].zeros.first, complex_t(-1.0, 0.0));
  EXPECT_EQ(digital[0].zeros.second, complex_t(1.0, 0.0));
}

// Shelves of +-6 dB: full gain at one end, unity at the other, half the gain
// in dB at the cutoff, for every order.
TEST(Butterworth, ShelfPlateausAndHalfGainPoint)
{
  for (double gain : {6.0, -6.0})
    for (int order = 1; order <= 8; ++order)
    {
      SCOPED_TRACE(testing::Message() << "gain " << gain << " order " << order);
      Plain<Bw::LowShelf<8>> low;
      low.applyParams({44100, double(order), 1000, gain});
      Plain<Bw::HighShelf<8>> high;
      high.applyParams({44100, double(order), 1000, gain});
      EXPECT_NEAR(magnitudeDb(low, 0, 44100), gain, 1e-9);
      EXPECT_NEAR(magnitudeDb(low, 1000, 44100), gain / 2, 1e-3);
      EXPECT_NEAR(magnitudeDb(low, 22050, 44100), 0.0, 1e-9);
      EXPECT_NEAR(magnitudeDb(high, 0, 44100), 0.0, 1e-9);
      EXPECT_NEAR(magnitudeDb(high, 1000, 44100), gain / 2, 1e-3);
      EXPECT_NEAR(magnitudeDb(high, 22050, 44100), gain, 1e-9);
    }
}

// Band shelf of 1000 Hz centre and width, +6 dB: unity at both ends and a
// peak of 6 dB; the transform sees the corrected centre 1000 / sqrt(0.75).
TEST(Butterworth, BandShelfPeakAndCorrectedCentre)
{
  for (int order = 2; order <= 8; ++order)
  {
    SCOPED_TRACE(order);
    Plain<Bw::BandShelf<8>> f;
    f.applyParams({44100, double(order), 1000, 1000, 6});
    EXPECT_NEAR(magnitudeDb(f, 0, 44100), 0.0, 1e-6);
    EXPECT_NEAR(magnitudeDb(f, 22050, 44100), 0.0, 1e-9);
    double peak = -100;
    for (double hz = 200; hz < 5000; hz += 0.5)
      peak = std::max(peak, magnitudeDb(f, hz, 44100));
    EXPECT_NEAR(peak, 6.0, 1e-3);

    // The same chain built by hand around the corrected centre.
    ButterworthShelfPrototype<8> prototype;
    prototype.design(order, 6);
    PoleZeroStage pairs[8] = {};
    Layout digital(pairs, 16);
    BandPassTransform(1000.0 / std::sqrt(0.75) / 44100, 1000.0 / 44100, digital, prototype.layout());
    digital.setNormal(pi, 1);
    Biquad stages[8];
    Cascade cascade;
    cascade.setCascadeStorage(stages, 8);
    cascade.setLayout(digital);
    for (double hz : {300.0, 1000.0, 1154.7, 4000.0})
      EXPECT_NEAR(std::abs(cascade.frequencyResponse(hz / 44100)), std::abs(f.frequencyResponse(hz / 44100)), 1e-12);
  }
}

// The band shelf normalises at half the rate for centres below a quarter of
// the rate, at 0 Hz from a quarter on.
TEST(Butterworth, BandShelfNormalSwitch)
{
  const struct
  {
    double centre, normalW;
  } cases[] = {{11024, pi}, {11025, 0.0}};
  for (const auto& c : cases)
  {
    Plain<Bw::BandShelf<8>> f;
    f.applyParams({44100, 4, c.centre, c.centre, 6});
    EXPECT_EQ(f.design().digitalLayout().getNormalW(), c.normalW) << c.centre;
    EXPECT_NEAR(std::abs(f.frequencyResponse(c.normalW / twoPi)), 1.0, 1e-9) << c.centre;
  }
}

// The prototypes are designed again only for a new order or shelf gain.
TEST(Butterworth, PrototypeCache)
{
  ButterworthPrototype<8> lowPass;
  lowPass.design(4);
  const PoleZeroStage before = lowPass.layout()[0];
  lowPass.design(4);
  EXPECT_EQ(lowPass.layout()[0].poles.first, before.poles.first);
  EXPECT_EQ(lowPass.cachedOrder(), 4);

  ButterworthShelfPrototype<8> shelf;
  shelf.design(3, 6.0);
  const complex_t pole = shelf.layout()[0].poles.first;
  shelf.design(3, std::nextafter(6.0, 7.0));
  EXPECT_EQ(shelf.cachedGainDb(), std::nextafter(6.0, 7.0));
  shelf.design(2, std::nextafter(6.0, 7.0));
  EXPECT_EQ(shelf.layout().getNumPoles(), 2);
  shelf.design(3, 6.0);
  EXPECT_EQ(shelf.layout()[0].poles.first, pole);
  EXPECT_EQ(shelf.cachedGainDb(), 6.0);
}

TEST(Butterworth, ParameterRecords)
{
  Plain<Bw::LowPass<8>> lowPass;
  Plain<Bw::HighPass<8>> highPass;
  Plain<Bw::BandPass<8>> bandPass;
  Plain<Bw::LowShelf<8>> lowShelf;
  Plain<Bw::HighShelf<8>> highShelf;
  Plain<Bw::BandShelf<8>> bandShelf;
  const struct
  {
    const Filter& f;
    const char* name;
    FilterKind kind;
    int count;
  } designs[] = {
      {lowPass, "Butterworth Low Pass", 0, 3},     {highPass, "Butterworth High Pass", 1, 3},
      {bandPass, "Butterworth Band Pass", 1, 4},   {lowShelf, "Butterworth Low Shelf", 4, 4},
      {highShelf, "Butterworth High Shelf", 5, 4}, {bandShelf, "Butterworth Band Shelf", 6, 5},
  };
  for (const auto& d : designs)
  {
    SCOPED_TRACE(d.name);
    EXPECT_EQ(d.f.designName(), d.name);
    EXPECT_EQ(d.f.filterKind(), d.kind);
    EXPECT_EQ(d.f.paramCount(), d.count);
    const ParamInfo order = d.f.describeParam(1);
    EXPECT_EQ(order.getId(), idOrder);
    EXPECT_STREQ(order.getName(), "Order");
    EXPECT_EQ(order.m_arg1, 1);
    EXPECT_EQ(order.m_arg2, 8);
    EXPECT_EQ(order.getDefaultValue(), 1);
    EXPECT_EQ(d.f.indexOfParam(idFrequency), 2);
    EXPECT_THROW(d.f.describeParam(d.count), std::logic_error);
  }
  EXPECT_EQ(bandShelf.defaultParams(), (Params{44100, 1, 2000, 500, -6, 0, 0, 0}));
  EXPECT_EQ(bandPass.indexOfParam(idBandwidthHz), 3);
  EXPECT_EQ(bandPass.indexOfParam(idOrder), 1);
}

// getPoleZeros lists the digital layout's entries in use.
TEST(Butterworth, PoleZerosOfTheDigitalLayout)
{
  Plain<Bw::LowPass<8>> f;
  f.applyParams({44100, 5, 1000});
  const auto stages = f.getPoleZeros();
  ASSERT_EQ(stages.size(), 3u);
  EXPECT_EQ(stages[2].poles.second, complex_t(0, 0));
  EXPECT_EQ(stages[0].zeros.first, complex_t(-1, 0));
  EXPECT_EQ(stages[0].poles.second, std::conj(stages[0].poles.first));
}
} // namespace
