/*
 * Builds second-order section coefficients in one of three ways: set directly and divided by a0,
 * from one real pole and zero, or from pole and zero pairs expanded into polynomials. It can also
 * scale the numerator and evaluate the complex response. BiquadPoleState goes the other way: it
 * undoes the a0 division and solves each quadratic to get back the poles, zeros and gain.
 */
#include "eq/dsp/Biquad.h"

#include <cmath>

namespace Dsp
{
namespace
{
// c1 and c2 of 1 + c1 z^-1 + c2 z^-2 with roots r1 and r2; a root with an
// imaginary part stands for itself and its conjugate (r2 is not read).
void polynomialFromRoots(complex_t r1, complex_t r2, double& c1, double& c2)
{
  if (r1.imag() != 0.0)
  {
    // A conjugate pair expands to 1 - 2 Re(r) z^-1 + |r|^2 z^-2; for example r = 0.5+0.5i gives c1
    // = -1 and c2 = 0.5.
    c1 = -2.0 * r1.real();
    c2 = r1.real() * r1.real() + r1.imag() * r1.imag();
  }
  else
  {
    // Real roots give c1 = -(r1 + r2) and c2 = r1 r2; for example 0.5 and 0.25 give -0.75 and
    // 0.125.
    c1 = -(r1.real() + r2.real());
    c2 = r1.real() * r2.real();
  }
}
} // namespace

void Biquad::assignCoefficients(double a0, double a1, double a2, double b0, double b1, double b2)
{
  m_a0 = a0;
  m_a1 = a1 / a0;
  m_a2 = a2 / a0;
  m_b1 = b1 / a0;
  m_b2 = b2 / a0;
  m_b0 = b0 / a0;
}

void Biquad::setOnePole(complex_t pole, complex_t zero)
{
  m_a0 = 1.0;
  m_a1 = -pole.real();
  m_a2 = 0.0;
  m_b0 = -zero.real();
  m_b1 = 1.0;
  m_b2 = 0.0;
}

void Biquad::setTwoPole(complex_t pole1, complex_t zero1, complex_t pole2, complex_t zero2)
{
  m_a0 = 1.0;
  m_b0 = 1.0;
  polynomialFromRoots(pole1, pole2, m_a1, m_a2);
  polynomialFromRoots(zero1, zero2, m_b1, m_b2);
}

void Biquad::applyScale(double s)
{
  m_b0 *= s;
  m_b1 *= s;
  m_b2 *= s;
}

complex_t Biquad::frequencyResponse(double normalizedFrequency) const
{
  const double w = twoPi * normalizedFrequency;
  // z1 is z^-1 on the unit circle; for example f = 0.25 gives w = pi/2 and z1 = -i.
  const complex_t z1(std::cos(-w), std::sin(-w));
  const complex_t z2 = z1 * z1;
  const complex_t numerator = m_b0 + m_b1 * z1 + m_b2 * z2;
  const complex_t denominator = 1.0 + m_a1 * z1 + m_a2 * z2;
  return numerator / denominator;
}

BiquadPoleState::BiquadPoleState(const Biquad& stage)
{
  const double a0 = stage.getA0();
  // Multiplying by a0 recovers the coefficients as passed to assignCoefficients.
  const double a1 = stage.getA1() * a0;
  const double a2 = stage.getA2() * a0;
  const double b0 = stage.getB0() * a0;
  const double b1 = stage.getB1() * a0;
  const double b2 = stage.getB2() * a0;

  if (a2 == 0.0 && b2 == 0.0)
  {
    // A first-order section.
    poles.first = -a1;
    poles.second = 0.0;
    // For a setOnePole section (b0 = -zero, b1 = 1), this returns the original zero.
    zeros.first = -b0 / b1;
    zeros.second = 0.0;
  }
  else
  {
    // The square root is complex, so a negative discriminant yields a conjugate pair of roots.
    const complex_t s = std::sqrt(complex_t(a1 * a1 - 4.0 * a0 * a2, 0.0));
    poles.first = -(a1 + s) / (2.0 * a0);
    poles.second = (s - a1) / (2.0 * a0);
    const complex_t sz = std::sqrt(complex_t(b1 * b1 - 4.0 * b0 * b2, 0.0));
    zeros.first = -(b1 + sz) / (2.0 * b0);
    zeros.second = (sz - b1) / (2.0 * b0);
  }
  gain = b0 / a0;
}
} // namespace Dsp
