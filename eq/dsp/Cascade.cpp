#include "eq/dsp/Cascade.h"

#include <algorithm>
#include <cmath>

namespace Dsp
{
complex_t Cascade::frequencyResponse(double normalizedFrequency) const
{
  const double w = twoPi * normalizedFrequency;
  const complex_t z1(std::cos(-w), std::sin(-w));
  const complex_t z2(std::cos(-2.0 * w), std::sin(-2.0 * w));
  complex_t numerator(1.0, 0.0);
  complex_t denominator(1.0, 0.0);
  for (int i = 0; i < m_numStages; ++i)
  {
    const Biquad& s = m_stageArray[i];
    numerator *= s.m_b0 + s.m_b1 * z1 + s.m_b2 * z2;
    denominator *= 1.0 + s.m_a1 * z1 + s.m_a2 * z2;
  }
  return numerator / denominator;
}

void Cascade::setLayout(const Layout& layout)
{
  if (m_maxStages <= 0)
    return;
  // Never more stages than the storage holds (the designs size it for their
  // highest order, so this only guards against a misuse).
  m_numStages = std::min((layout.getNumPoles() + 1) / 2, m_maxStages);
  for (int i = 0; i < m_numStages; ++i)
  {
    const PoleZeroStage& p = layout[i];
    if (p.poles.second == complex_t(0.0, 0.0) && p.zeros.second == complex_t(0.0, 0.0))
      m_stageArray[i].setOnePole(p.poles.first, p.zeros.first);
    else
      m_stageArray[i].setTwoPole(p.poles.first, p.zeros.first, p.poles.second, p.zeros.second);
  }
  // Only the first stage carries the gain.
  const complex_t r = frequencyResponse(layout.getNormalW() / twoPi);
  m_stageArray[0].applyScale(layout.getNormalGain() / std::abs(r));
}
} // namespace Dsp
