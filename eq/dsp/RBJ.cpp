/*
 * Turns the parameters of each RBJ design into the coefficients of one biquad, handed to
 * assignCoefficients in the order a0, a1, a2, b0, b1, b2, and supplies each design's parameter
 * records. Each configure keeps its angle, gain and alpha in Memo members and refreshes one only
 * when keeps reports a change in its inputs. The pass, all-pass and band designs use std::cos and
 * std::sin. The shelves use a parabolic sine and cosine and a bit-pattern square root instead.
 */
#include "eq/dsp/RBJ.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace Dsp::RBJ
{
namespace
{
constexpr double halfPi = std::numbers::pi / 2.0;
constexpr double halfLn2 = std::numbers::ln2 / 2.0;

using P = ParamInfo;

// The records of the designs, by index.
ParamInfo frequencyQInfo(int index)
{
  // Index 0 is the sample rate and index 1 the frequency, the one parameter a smoothed design sets
  // straight to its target instead of stepping it.
  return paramInfoAt({P::defaultSampleRateParam, P::defaultCutoffFrequencyParam, P::defaultQParam}, index);
}

ParamInfo bandInfo(int index)
{
  return paramInfoAt({P::defaultSampleRateParam, P::defaultCenterFrequencyParam, P::defaultBandwidthParam}, index);
}

ParamInfo shelfInfo(int index)
{
  return paramInfoAt(
      {P::defaultSampleRateParam, P::defaultCutoffFrequencyParam, P::defaultGainParam, P::defaultSlopeParam}, index);
}

// Approximate sine and cosine of w0 after one wrap into -pi..pi.
struct ParabolicSinCos
{
  double ps;
  double pc;
};

ParabolicSinCos parabolicSinCos(double w0)
{
  // Only one 2pi is added or subtracted, so x lands in -pi..pi only for w0 within -3pi..3pi.
  double x = w0;
  if (x < -pi)
    x += twoPi;
  else if (x > pi)
    x -= twoPi;
  // A quarter-turn shift makes the sine of xc the cosine of x; for x = 3, xc = 4.5708 exceeds pi
  // and wraps to -1.7124.
  double xc = x + halfPi;
  if (xc > pi)
    xc -= twoPi;
  return {parabolicSine(x), parabolicSine(xc)};
}

// The shelves' K: the cookbook's 2 sqrt(A) alpha with both roots taken by the
// bit-pattern square root and the radicand by its absolute value.
double shelfK(double A, double ps, double shelfSlope)
{
  // The absolute value keeps the radicand non-negative, as bitPatternSqrt needs; A comes from
  // std::pow of 10 and is positive. With A = 1 (0 dB) and slope 1 the radicand is exactly 2.
  return (ps * 0.5) * bitPatternSqrt(std::fabs((A + 1.0 / A) * (1.0 / shelfSlope - 1.0) + 2.0)) *
         (bitPatternSqrt(A) * 2.0);
}

// Keeps cos w0, sin w0 and w0 of a frequency in `angle`, computed anew only
// when the rate or the frequency changed.
void keepAngle(Memo& angle, double sampleRate, double frequency)
{
  if (angle.keeps(sampleRate, frequency))
    return;
  // value holds cos w0, sin w0 and w0 in that order, the layout that bandAlpha and the pass
  // designs read.
  const double w0 = twoPi * frequency / sampleRate;
  angle.value[0] = std::cos(w0);
  angle.value[1] = std::sin(w0);
  angle.value[2] = w0;
}

// The cookbook's alpha of a width in octaves, from an angle kept by keepAngle.
double bandAlpha(const Memo& angle, double bandWidth)
{
  const double sn = angle.value[1];
  const double w0 = angle.value[2];
  // With a one-octave width at w0 = pi/2, sn = 1 and alpha = sinh(0.5444), about 0.572.
  return sn * std::sinh(std::log(2.0) * 0.5 * bandWidth * w0 / sn);
}
} // namespace

// A parabola in x|x| that is odd in x and meant for -pi..pi; it gives 0 at 0 and, within rounding,
// at ±pi.
double parabolicSine(double x) { return 1.27323954 * x - 0.405284735 * x * std::fabs(x); }

// Leaves 0, 1 and -1 unchanged, since y|y| - y is zero there, and bends only the values in
// between.
double refineParabola(double y) { return y + 0.225 * (y * std::fabs(y) - y); }

double bitPatternSqrt(double v)
{
  // Halving the integer bit pattern roughly halves the exponent, which approximates the square
  // root. A negative input's sign bit would land in the exponent, so callers pass non-negative
  // values.
  const auto bits = std::bit_cast<std::int64_t>(v);
  return std::bit_cast<double>((bits >> 1) + 0x1FF8000000000000LL);
}

namespace Design
{
ParamInfo LowPass::getParamInfo(int index) { return frequencyQInfo(index); }
ParamInfo HighPass::getParamInfo(int index) { return frequencyQInfo(index); }
ParamInfo AllPass::getParamInfo(int index) { return frequencyQInfo(index); }
ParamInfo BandPass2::getParamInfo(int index) { return bandInfo(index); }
ParamInfo BandStop::getParamInfo(int index) { return bandInfo(index); }
ParamInfo LowShelf::getParamInfo(int index) { return shelfInfo(index); }
ParamInfo HighShelf::getParamInfo(int index) { return shelfInfo(index); }

ParamInfo BandShelf::getParamInfo(int index)
{
  return paramInfoAt(
      {P::defaultSampleRateParam, P::defaultCenterFrequencyParam, P::defaultGainParam, P::defaultBandwidthParam},
      index);
}

// For w0 = pi/2 and q = 0.7071: cs = 0, sn = 1 and alpha = 0.7071, giving a0 = 1.7071, a1 = 0, a2
// = 0.2929 and b = 0.5, 1, 0.5.
void LowPass::configure(double sampleRate, double cutoffFrequency, double q)
{
  keepAngle(m_angle, sampleRate, cutoffFrequency);
  const double cs = m_angle.value[0];
  const double sn = m_angle.value[1];
  const double alpha = sn / (2.0 * q);
  const double b0 = (1.0 - cs) / 2.0;
  const double b1 = 1.0 - cs;
  const double b2 = (1.0 - cs) / 2.0;
  m_biquad.assignCoefficients(1.0 + alpha, -2.0 * cs, 1.0 - alpha, b0, b1, b2);
}

void HighPass::configure(double sampleRate, double cutoffFrequency, double q)
{
  keepAngle(m_angle, sampleRate, cutoffFrequency);
  const double cs = m_angle.value[0];
  const double sn = m_angle.value[1];
  const double alpha = sn / (2.0 * q);
  const double b0 = (1.0 + cs) / 2.0;
  const double b1 = -(1.0 + cs);
  const double b2 = (1.0 + cs) / 2.0;
  m_biquad.assignCoefficients(1.0 + alpha, -2.0 * cs, 1.0 - alpha, b0, b1, b2);
}

void AllPass::configure(double sampleRate, double phaseFrequency, double q)
{
  keepAngle(m_angle, sampleRate, phaseFrequency);
  const double cs = m_angle.value[0];
  const double sn = m_angle.value[1];
  const double alpha = sn / (2.0 * q);
  // The numerator is the denominator reversed, so the magnitude is 1 at every frequency and only
  // the phase changes.
  m_biquad.assignCoefficients(1.0 + alpha, -2.0 * cs, 1.0 - alpha, 1.0 - alpha, -2.0 * cs, 1.0 + alpha);
}

void BandPass2::configure(double sampleRate, double centerFrequency, double bandWidth)
{
  keepAngle(m_angle, sampleRate, centerFrequency);
  const double cs = m_angle.value[0];
  // Alpha depends on w0 as well as on the width, so its memo is keyed on all three inputs; m_angle
  // was brought up to date just above.
  if (!m_alpha.keeps(bandWidth, sampleRate, centerFrequency))
    m_alpha.value[0] = bandAlpha(m_angle, bandWidth);
  const double alpha = m_alpha.value[0];
  m_biquad.assignCoefficients(1.0 + alpha, -2.0 * cs, 1.0 - alpha, alpha, 0.0, -alpha);
}

void BandStop::configure(double sampleRate, double centerFrequency, double bandWidth)
{
  keepAngle(m_angle, sampleRate, centerFrequency);
  const double cs = m_angle.value[0];
  if (!m_alpha.keeps(bandWidth, sampleRate, centerFrequency))
    m_alpha.value[0] = bandAlpha(m_angle, bandWidth);
  const double alpha = m_alpha.value[0];
  // A numerator of 1, -2 cos w0, 1 puts both zeros on the unit circle at w0, so the centre
  // frequency is removed entirely.
  m_biquad.assignCoefficients(1.0 + alpha, -2.0 * cs, 1.0 - alpha, 1.0, -2.0 * cs, 1.0);
}

void LowShelf::configure(double sampleRate, double cutoffFrequency, double gainDb, double shelfSlope)
{
  if (!m_gain.keeps(gainDb))
    m_gain.value[0] = std::pow(10.0, gainDb / 40.0);
  const double A = m_gain.value[0];
  if (!m_angle.keeps(sampleRate, cutoffFrequency))
  {
    // These are unrefined parabolic values. Here m_angle holds sine then cosine, a layout unlike
    // keepAngle's.
    const auto [sine, cosine] = parabolicSinCos(twoPi * cutoffFrequency / sampleRate);
    m_angle.value[0] = sine;
    m_angle.value[1] = cosine;
  }
  const double ps = m_angle.value[0];
  const double pc = m_angle.value[1];
  // K is rebuilt on every call because the slope has no memo.
  const double K = shelfK(A, ps, shelfSlope);
  const double b0 = A * ((A + 1.0) - (A - 1.0) * pc + K);
  const double b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * pc);
  const double b2 = A * ((A + 1.0) - (A - 1.0) * pc - K);
  const double a0 = (A + 1.0) + (A - 1.0) * pc + K;
  const double a1 = -2.0 * ((A - 1.0) + (A + 1.0) * pc);
  const double a2 = (A + 1.0) + (A - 1.0) * pc - K;
  m_biquad.assignCoefficients(a0, a1, a2, b0, b1, b2);
}

void HighShelf::configure(double sampleRate, double cutoffFrequency, double gainDb, double shelfSlope)
{
  if (!m_gain.keeps(gainDb))
    m_gain.value[0] = std::pow(10.0, gainDb / 40.0);
  const double A = m_gain.value[0];
  if (!m_angle.keeps(sampleRate, cutoffFrequency))
  {
    const auto [sine, cosine] = parabolicSinCos(twoPi * cutoffFrequency / sampleRate);
    m_angle.value[0] = sine;
    m_angle.value[1] = cosine;
  }
  const double ps = m_angle.value[0];
  const double pc = m_angle.value[1];
  const double K = shelfK(A, ps, shelfSlope);
  const double b0 = A * ((A + 1.0) + (A - 1.0) * pc + K);
  const double b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * pc);
  const double b2 = A * ((A + 1.0) + (A - 1.0) * pc - K);
  const double a0 = (A + 1.0) - (A - 1.0) * pc + K;
  const double a1 = 2.0 * ((A - 1.0) - (A + 1.0) * pc);
  const double a2 = (A + 1.0) - (A - 1.0) * pc - K;
  m_biquad.assignCoefficients(a0, a1, a2, b0, b1, b2);
}

void BandShelf::configure(double sampleRate, double centerFrequency, double gainDb, double bandWidth)
{
  if (!m_gain.keeps(gainDb))
    m_gain.value[0] = std::pow(10.0, gainDb * 0.025);
  const double A = m_gain.value[0];
  if (!m_angle.keeps(sampleRate, centerFrequency))
  {
    const double w0 = twoPi * centerFrequency / sampleRate;
    const auto [sine, cosine] = parabolicSinCos(w0);
    // Here m_angle holds w0, then the refined sine and cosine.
    m_angle.value[0] = w0;
    m_angle.value[1] = refineParabola(sine);
    m_angle.value[2] = refineParabola(cosine);
  }
  const double w0 = m_angle.value[0];
  const double ps = m_angle.value[1];
  const double pc = m_angle.value[2];
  // A centre of 0 Hz has no width to spread.
  if (!m_alpha.keeps(bandWidth, sampleRate, centerFrequency))
    m_alpha.value[0] = ps != 0.0 ? std::sinh(bandWidth * halfLn2 * (w0 / ps)) * ps : 0.0;
  // At 0 dB, A = 1 makes the numerator equal to the denominator, so the band shelf passes every
  // frequency unchanged.
  const double alpha = m_alpha.value[0];
  m_biquad.assignCoefficients(1.0 + alpha / A, -2.0 * pc, 1.0 - alpha / A, 1.0 + alpha * A, -2.0 * pc, 1.0 - alpha * A);
}
} // namespace Design
} // namespace Dsp::RBJ
