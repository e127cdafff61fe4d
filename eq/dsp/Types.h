#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>

// Shared vocabulary of the filter designs: parameter codes and their
// self-describing records, design categories, and the pole/zero records that
// layouts and stages are built from.
namespace Dsp
{
using complex_t = std::complex<double>;

// Angles in radians; pi rad per sample is half the sample rate.
constexpr double pi = std::numbers::pi;
constexpr double twoPi = 2.0 * std::numbers::pi;

// Up to eight parameters per design; index i holds the native value of the
// design's i-th parameter.
constexpr int maxParameters = 8;

// What a parameter means; every record carries one of these.
using ParamCode = int;
enum : ParamCode
{
  idSampleRate = 0,
  idFrequency = 1,
  idQ = 2,
  idBandwidth = 3,   // octaves
  idBandwidthHz = 4, // Hz
  idGain = 5,        // dB
  idSlope = 6,       // shelf slope S
  idOrder = 7,
};

// A design's category, reported as a constant by each design class.
using FilterKind = int;
enum : FilterKind
{
  kindLowPass = 0,
  kindHighPass = 1,
  kindBandPass = 2,
  kindBandStop = 3,
  kindLowShelf = 4,
  kindHighShelf = 5,
  kindBandShelf = 6,
  kindOther = 7, // all-pass
};

// Description of one parameter: its code, names, range and default, and the
// three conversions between native values, 0..1 control values and display
// text. Minimum and maximum are in the unit the record's scale works in (log-2
// units for Q, bandwidth in octaves and slope); the default is a native value.
struct ParamInfo
{
  using toControlValue_t = double (*)(const ParamInfo&, double nativeValue);
  using toNativeValue_t = double (*)(const ParamInfo&, double controlValue);
  using toString_t = std::string (*)(const ParamInfo&, double nativeValue);

  std::int32_t m_id;
  const char* m_szLabel; // short name
  const char* m_szName;  // long name
  double m_arg1;         // minimum
  double m_arg2;         // maximum
  double m_defaultNativeValue;
  toControlValue_t m_toControlValue;
  toNativeValue_t m_toNativeValue;
  toString_t m_toString;

  ParamCode getId() const { return m_id; }
  const char* getLabel() const { return m_szLabel; }
  const char* getName() const { return m_szName; }
  double getDefaultValue() const { return m_defaultNativeValue; }
  double toControlValue(double nativeValue) const { return m_toControlValue(*this, nativeValue); }
  double toNativeValue(double controlValue) const { return m_toNativeValue(*this, controlValue); }
  std::string toString(double nativeValue) const { return m_toString(*this, nativeValue); }

  // The records every design draws from.
  static ParamInfo defaultSampleRateParam();
  static ParamInfo defaultCutoffFrequencyParam();
  static ParamInfo defaultCenterFrequencyParam();
  static ParamInfo defaultQParam();
  static ParamInfo defaultBandwidthParam();
  static ParamInfo defaultBandwidthHzParam();
  static ParamInfo defaultGainParam();
  static ParamInfo defaultSlopeParam();
  static ParamInfo defaultOrderParam();
};

// Makes one of those records; a design lists its parameters as these, in index order.
using MakeParamInfo = ParamInfo (*)();

// The record at index of a design's list. Callers check the range first; an
// index outside it gives the last record.
template <std::size_t N> ParamInfo paramInfoAt(const MakeParamInfo (&records)[N], int index)
{
  const int last = static_cast<int>(N) - 1;
  return records[index >= 0 && index < last ? index : last]();
}

struct ComplexPair
{
  complex_t first{};
  complex_t second{};
};

// Two poles and two zeros; a stage whose second pole and second zero are both
// exactly 0 + 0i stands for a single real pole and zero.
struct PoleZeroStage
{
  ComplexPair poles;
  ComplexPair zeros;
};

class Biquad;

// The poles, zeros and gain of one biquad, recovered from its coefficients.
struct BiquadPoleState : PoleZeroStage
{
  explicit BiquadPoleState(const Biquad& stage);
  double gain = 0.0;
};

// Whether a root is the zero at infinity (+inf with an imaginary part of 0 of
// either sign), which the transforms map to a band edge.
inline bool isInfinity(const complex_t& v)
{
  return v.real() == std::numeric_limits<double>::infinity() && v.imag() == 0.0;
}
} // namespace Dsp
