#pragma once

#include "eq/dsp/Types.h"

namespace Dsp
{
// A design's pole/zero plan: m_numPoles poles in PoleZeroStage entries, two
// poles to an entry (entry i holds poles 2i and 2i + 1), plus the normal
// frequency (radians per sample, 0..pi) at which the filter must have the
// normal gain. The entry array belongs to the design that owns the layout and
// is handed over at construction; nothing here allocates.
//
// The add operations keep within the capacity: an entry that would not fit
// is dropped (no caller adds one; the designs size their storage for their
// highest order).
class Layout
{
public:
  Layout(PoleZeroStage* storage, int maxPoles) : m_maxPoles(maxPoles), m_pair(storage) {}
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;

  // Empties the plan; the entries and the normal values stay as they are.
  void reset() { m_numPoles = 0; }

  int getNumPoles() const { return m_numPoles; }
  int getMaxPoles() const { return m_maxPoles; }
  const PoleZeroStage& operator[](int entry) const { return m_pair[entry]; }
  const PoleZeroStage* entries() const { return m_pair; }

  double getNormalW() const { return m_normalW; }
  double getNormalGain() const { return m_normalGain; }
  void setNormal(double w, double gain)
  {
    m_normalW = w;
    m_normalGain = gain;
  }

  // pole with its conjugate, zero with its conjugate; m_numPoles must be even.
  void addPoleZeroConjugatePairs(complex_t pole, complex_t zero)
  {
    if (m_numPoles + 2 > m_maxPoles)
      return;
    m_pair[m_numPoles / 2] = {{pole, std::conj(pole)}, {zero, std::conj(zero)}};
    m_numPoles += 2;
  }

  // The last, odd pole: one real pole and zero, partner 0 + 0i.
  void addSinglePoleZero(complex_t pole, complex_t zero)
  {
    if (m_numPoles + 1 > m_maxPoles)
      return;
    m_pair[m_numPoles / 2] = {{pole, complex_t(0.0, 0.0)}, {zero, complex_t(0.0, 0.0)}};
    m_numPoles += 1;
  }

  // Two poles and two zeros as they are (no conjugates added).
  void addPoleZeroPair(const ComplexPair& poles, const ComplexPair& zeros)
  {
    if (m_numPoles + 2 > m_maxPoles)
      return;
    m_pair[m_numPoles / 2] = {poles, zeros};
    m_numPoles += 2;
  }

  std::int32_t m_numPoles = 0;

private:
  std::int32_t m_maxPoles;
  PoleZeroStage* m_pair;
  double m_normalW = 0.0;
  double m_normalGain = 1.0;
};
} // namespace Dsp
