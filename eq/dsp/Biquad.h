#pragma once

#include "eq/dsp/Types.h"

namespace Dsp
{
// One second-order section. Holds a0 and the five other coefficients already
// divided by a0; filtering uses the normalised five, a0 is kept so that the
// unnormalised set can be recovered (BiquadPoleState). A new section passes
// its input through unchanged.
//
//   H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2)
//
// Plain value type; real-time safe (nothing allocates).
class Biquad
{
public:
  double getA0() const { return m_a0; }
  double getA1() const { return m_a1; }
  double getA2() const { return m_a2; }
  double getB0() const { return m_b0; }
  double getB1() const { return m_b1; }
  double getB2() const { return m_b2; }

  // Stores a0 and divides the other five by it.
  void assignCoefficients(double a0, double a1, double a2, double b0, double b1, double b2);

  // First-order section from one real pole and zero. The numerator is
  // -zero + z^-1 (same magnitude on the unit circle as 1 - zero z^-1); the
  // cascade sets the overall gain afterwards.
  void setOnePole(complex_t pole, complex_t zero);

  // Second-order section from two poles and two zeros; a root with an
  // imaginary part stands for itself and its conjugate (the second is not read).
  void setTwoPole(complex_t pole1, complex_t zero1, complex_t pole2, complex_t zero2);

  // Multiplies the numerator (b0, b1, b2) by s.
  void applyScale(double s);

  // Complex response at f = frequency / sample rate.
  complex_t frequencyResponse(double normalizedFrequency) const;

  // Stored in this order: a0, then a1, a2, b1, b2, b0 divided by a0.
  double m_a0 = 1.0;
  double m_a1 = 0.0;
  double m_a2 = 0.0;
  double m_b1 = 0.0;
  double m_b2 = 0.0;
  double m_b0 = 1.0;
};
} // namespace Dsp
