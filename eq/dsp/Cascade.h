#pragma once

#include "eq/dsp/Biquad.h"
#include "eq/dsp/Layout.h"

namespace Dsp
{
// A chain of biquad stages built from a Layout. The stage array belongs to the
// design that owns the cascade and is handed over with its capacity; a cascade
// without storage has no stages. Nothing here allocates.
class Cascade
{
public:
  Cascade() = default;
  Cascade(const Cascade&) = delete;
  Cascade& operator=(const Cascade&) = delete;

  void setCascadeStorage(Biquad* stages, int maxStages)
  {
    m_stageArray = stages;
    m_maxStages = maxStages;
    m_numStages = 0;
  }

  int getNumStages() const { return m_numStages; }
  int getMaxStages() const { return m_maxStages; }
  const Biquad& operator[](int stage) const { return m_stageArray[stage]; }
  const Biquad* stages() const { return m_stageArray; }

  // Product of the responses of the stages in use at f = frequency / rate.
  complex_t frequencyResponse(double normalizedFrequency) const;

  // Rebuilds every stage from the layout (one per entry, first-order for a
  // single pole), then scales the first stage so that the cascade has the
  // layout's normal gain at its normal frequency.
  void setLayout(const Layout& layout);

  std::int32_t m_numStages = 0;
  std::int32_t m_maxStages = 0;

private:
  Biquad* m_stageArray = nullptr;
};
} // namespace Dsp
