#include "eq/dsp/PoleFilter.h"

#include <cmath>

namespace Dsp
{
namespace
{
// Just inside half the sample rate, so that the band edges never reach it.
constexpr double maxEdge = pi - 1e-8;
constexpr double floorMagnitude = 1e-8;
constexpr double maxRootMagnitude = 100.0;

double magnitude(const complex_t& v) { return std::hypot(v.real(), v.imag()); }

// The bilinear transforms map root for root: each analog entry's first pole and
// zero become a digital pair with their conjugates, a single pole stays single.
template <class Map> void mapEntries(Layout& digital, const Layout& analog, const Map& map)
{
  digital.reset();
  const int numPoles = analog.getNumPoles();
  for (int i = 0; i < numPoles / 2; ++i)
    digital.addPoleZeroConjugatePairs(map(analog[i].poles.first), map(analog[i].zeros.first));
  if (numPoles & 1)
    digital.addSinglePoleZero(map(analog[numPoles / 2].poles.first), map(analog[numPoles / 2].zeros.first));
}
} // namespace

void LowPassToDigital(double fc, Layout& digital, const Layout& analog)
{
  const double f = std::tan(pi * fc);
  const auto map = [f](const complex_t& x)
  {
    if (isInfinity(x))
      return complex_t(-1.0, 0.0);
    const complex_t xp = f * x;
    return (1.0 + xp) / (1.0 - xp);
  };
  mapEntries(digital, analog, map);
  digital.setNormal(analog.getNormalW(), analog.getNormalGain());
}

void HighPassToDigital(double fc, Layout& digital, const Layout& analog)
{
  const double f = 1.0 / std::tan(pi * fc);
  const auto map = [f](const complex_t& x)
  {
    if (isInfinity(x))
      return complex_t(1.0, 0.0);
    const complex_t xp = f * x;
    return -(1.0 + xp) / (1.0 - xp);
  };
  mapEntries(digital, analog, map);
  digital.setNormal(pi - analog.getNormalW(), analog.getNormalGain());
}

void BandPassTransform(double fc, double fw, Layout& digital, const Layout& analog)
{
  digital.reset();
  const double ww = twoPi * fw;
  // The upper edge comes from the lower one before that is bounded, so that
  // raising a lower edge below 0 Hz leaves the upper edge where it was.
  double wc2 = twoPi * fc - ww / 2.0;
  double wc = wc2 + ww;
  if (wc2 < 1e-8)
    wc2 = 1e-8;
  if (wc > maxEdge)
    wc = maxEdge;

  const double a = std::cos((wc + wc2) / 2.0) / std::cos((wc - wc2) / 2.0);
  const double b = 1.0 / std::tan((wc - wc2) / 2.0);
  const double a2 = a * a;
  const double b2 = b * b;
  const double ab2 = 2.0 * a * b;

  const auto limit = [](complex_t r)
  {
    const double m = magnitude(r);
    return m > maxRootMagnitude ? r * (maxRootMagnitude / m) : r;
  };
  const auto map = [&](const complex_t& x)
  {
    if (isInfinity(x))
      return ComplexPair{complex_t(-1.0, 0.0), complex_t(1.0, 0.0)};
    const complex_t c = (1.0 + x) / (1.0 - x);
    const double k = b2 * (a2 - 1.0);
    complex_t v = (4.0 * (k + 1.0) * c + 8.0 * (k - 1.0)) * c + 4.0 * (k + 1.0);
    if (magnitude(v) < floorMagnitude)
      v = complex_t(floorMagnitude, 0.0);
    const complex_t s = std::sqrt(v);
    complex_t d = 2.0 * (b - 1.0) * c + 2.0 * (b + 1.0);
    if (magnitude(d) < floorMagnitude)
      d = complex_t(floorMagnitude, 0.0);
    const complex_t r1 = (ab2 * c + ab2 - s) / d;
    const complex_t r2 = (ab2 * c + ab2 + s) / d;
    return ComplexPair{limit(r1), limit(r2)};
  };

  const int numPoles = analog.getNumPoles();
  for (int i = 0; i < numPoles / 2; ++i)
  {
    const ComplexPair p = map(analog[i].poles.first);
    const ComplexPair z = map(analog[i].zeros.first);
    digital.addPoleZeroConjugatePairs(p.first, z.first);
    digital.addPoleZeroConjugatePairs(p.second, z.second);
  }
  if (numPoles & 1)
  {
    const ComplexPair p = map(analog[numPoles / 2].poles.first);
    const ComplexPair z = map(analog[numPoles / 2].zeros.first);
    digital.addPoleZeroPair(p, z);
  }

  const double wn = analog.getNormalW();
  digital.setNormal(2.0 * std::atan(std::sqrt(std::tan((wn + wc2) / 2.0) * std::tan((wn + wc) / 2.0))),
                    analog.getNormalGain());
}
} // namespace Dsp
