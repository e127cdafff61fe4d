#pragma once

#include "eq/dsp/Cascade.h"
#include "eq/dsp/Layout.h"

#include <cmath>
#include <limits>
#include <vector>

// Analog prototypes, the transforms that carry them into the digital domain,
// and the storage a pole/zero design is built on. Frequencies here are
// normalised (cycles per sample); nothing allocates.
namespace Dsp
{
// Analog Butterworth low-pass of order 1..MaxOrder: poles on the left half of
// the unit circle, every zero at infinity; unity at 0 Hz. Designed again only
// when the order changes.
template <int MaxOrder> class ButterworthPrototype
{
public:
  ButterworthPrototype() { m_layout.setNormal(0.0, 1.0); }
  ButterworthPrototype(const ButterworthPrototype&) = delete;
  ButterworthPrototype& operator=(const ButterworthPrototype&) = delete;

  void design(int order);
  const Layout& layout() const { return m_layout; }
  int cachedOrder() const { return m_cachedOrder; }

private:
  PoleZeroStage m_pairs[(MaxOrder + 1) / 2] = {};
  Layout m_layout{m_pairs, MaxOrder};
  std::int32_t m_cachedOrder = -1;
};

// Analog Butterworth low shelf of order 1..MaxOrder with gainDb at 0 Hz
// relative to infinity; normalised to unity at the far end (normal frequency
// pi). Designed again when the order or the gain (compared exactly) changes.
template <int MaxOrder> class ButterworthShelfPrototype
{
public:
  ButterworthShelfPrototype() { m_layout.setNormal(pi, 1.0); }
  ButterworthShelfPrototype(const ButterworthShelfPrototype&) = delete;
  ButterworthShelfPrototype& operator=(const ButterworthShelfPrototype&) = delete;

  void design(int order, double gainDb);
  const Layout& layout() const { return m_layout; }
  int cachedOrder() const { return m_cachedOrder; }
  double cachedGainDb() const { return m_cachedGainDb; }

private:
  PoleZeroStage m_pairs[(MaxOrder + 1) / 2] = {};
  Layout m_layout{m_pairs, MaxOrder};
  std::int32_t m_cachedOrder = -1;
  double m_cachedGainDb = 0.0;
};

// Bilinear low-pass transform with cutoff fc: fills digital from analog.
void LowPassToDigital(double fc, Layout& digital, const Layout& analog);
// Bilinear high-pass transform with cutoff fc.
void HighPassToDigital(double fc, Layout& digital, const Layout& analog);
// Low-pass to band-pass transform around centre fc with width fw. Band edges
// stay inside 1e-8 .. pi - 1e-8 radians per sample, and every mapped root
// inside magnitude 100, so any centre and width give finite coefficients.
void BandPassTransform(double fc, double fw, Layout& digital, const Layout& analog);

// Storage and hooks of a pole/zero design: the cascade with its stages, the
// digital layout with its entries, and the analog prototype. Every array lives
// inside the object, so the object must not be copied.
template <class Prototype, int MaxStages, int MaxDigitalPoles> class PoleFilter
{
public:
  static constexpr int maxStages = MaxStages;

  PoleFilter() { m_cascade.setCascadeStorage(m_stages, MaxStages); }
  PoleFilter(const PoleFilter&) = delete;
  PoleFilter& operator=(const PoleFilter&) = delete;

  const Biquad* stages() const { return m_stages; }
  int numStages() const { return m_cascade.getNumStages(); }
  complex_t response(double normalizedFrequency) const { return m_cascade.frequencyResponse(normalizedFrequency); }
  std::vector<PoleZeroStage> poleZeros() const
  {
    const int entries = (m_digital.getNumPoles() + 1) / 2;
    return std::vector<PoleZeroStage>(m_digital.entries(), m_digital.entries() + entries);
  }

  const Cascade& cascade() const { return m_cascade; }
  const Layout& digitalLayout() const { return m_digital; }
  const Prototype& prototype() const { return m_prototype; }

protected:
  Cascade m_cascade;
  PoleZeroStage m_digitalPairs[(MaxDigitalPoles + 1) / 2] = {};
  Layout m_digital{m_digitalPairs, MaxDigitalPoles};
  Prototype m_prototype;
  Biquad m_stages[MaxStages];
};

template <int MaxOrder> void ButterworthPrototype<MaxOrder>::design(int order)
{
  if (order == m_cachedOrder)
    return;
  m_cachedOrder = order;
  m_layout.reset();
  for (int j = 0; j < order / 2; ++j)
  {
    const int k = 2 * j + 1;
    const double theta = k * pi / (2.0 * order) + pi / 2.0;
    m_layout.addPoleZeroConjugatePairs(complex_t(std::cos(theta), std::sin(theta)),
                                       complex_t(std::numeric_limits<double>::infinity(), 0.0));
  }
  if (order & 1)
    m_layout.addSinglePoleZero(complex_t(-1.0, 0.0), complex_t(std::numeric_limits<double>::infinity(), 0.0));
}

template <int MaxOrder> void ButterworthShelfPrototype<MaxOrder>::design(int order, double gainDb)
{
  if (order == m_cachedOrder && gainDb == m_cachedGainDb)
    return;
  m_cachedGainDb = gainDb;
  m_cachedOrder = order;
  m_layout.reset();
  const double G = std::pow(10.0, gainDb / 20.0);
  const double g = std::pow(G, 1.0 / (2.0 * order));
  const double gp = -1.0 / g;
  const double gz = -g;
  for (int j = 0; j < order / 2; ++j)
  {
    const int k = 2 * j + 1;
    const double theta = (0.5 - k / (2.0 * order)) * pi;
    const complex_t direction(std::cos(theta), std::sin(theta));
    m_layout.addPoleZeroConjugatePairs(gp * direction, gz * direction);
  }
  if (order & 1)
    m_layout.addSinglePoleZero(complex_t(gp, 0.0), complex_t(gz, 0.0));
}
} // namespace Dsp
