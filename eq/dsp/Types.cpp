#include "eq/dsp/Types.h"

#include <cmath>
#include <cstdio>

namespace Dsp
{
namespace
{
// Scales. lo and hi are the record's minimum and maximum.
double linearToControl(const ParamInfo& p, double x) { return (x - p.m_arg1) / (p.m_arg2 - p.m_arg1); }
double linearToNative(const ParamInfo& p, double u) { return (p.m_arg2 - p.m_arg1) * u + p.m_arg1; }

double logBase15(double v) { return std::log(v) / std::log(1.5); }
// The base cancels in the ratio, so this is a plain logarithmic map: 2000 Hz in 10..22040 Hz gives
// ln(200)/ln(2204), about 0.69.
double log15ToControl(const ParamInfo& p, double x)
{
  const double lo = logBase15(p.m_arg1);
  const double hi = logBase15(p.m_arg2);
  return (logBase15(x) - lo) / (hi - lo);
}
double log15ToNative(const ParamInfo& p, double u)
{
  const double lo = logBase15(p.m_arg1);
  const double hi = logBase15(p.m_arg2);
  return std::pow(1.5, (hi - lo) * u + lo);
}

// The range of a log-2 record is already in log-2 units (-4..4 is 1/16..16).
double log2ToControl(const ParamInfo& p, double x) { return (std::log2(x) - p.m_arg1) / (p.m_arg2 - p.m_arg1); }
// With -4..4, control 0 gives 1/16, 0.5 gives 1 and 1 gives 16.
double log2ToNative(const ParamInfo& p, double u) { return std::pow(2.0, (p.m_arg2 - p.m_arg1) * u + p.m_arg1); }

// Rounds half up: with 1..8, control 0.5 gives floor(4.5 + 0.5) = 5.
double integerToNative(const ParamInfo& p, double u) { return std::floor((p.m_arg2 - p.m_arg1) * u + p.m_arg1 + 0.5); }

// Texts.
std::string format(const char* pattern, double x)
{
  char text[64];
  std::snprintf(text, sizeof text, pattern, x);
  return text;
}
// Adding 0.0 turns the negative zero that trunc gives for, say, -0.4 into +0, so it prints as 0 Hz
// rather than -0 Hz.
std::string hzToText(const ParamInfo&, double x) { return format("%.0f Hz", std::trunc(x) + 0.0); }
std::string decimalsToText(const ParamInfo&, double x) { return format("%.3f", x); }
std::string dbToText(const ParamInfo&, double x)
{
  const double a = std::fabs(x);
  // Fewer decimals as the magnitude grows: 0.5 prints as 0.500 dB, 6 as 6.00 dB and 12 as 12.0 dB.
  return format(a < 1 ? "%.3f dB" : a < 10 ? "%.2f dB" : "%.1f dB", x);
}
std::string integerToText(const ParamInfo&, double x) { return format("%.0f", std::trunc(x) + 0.0); }
} // namespace

ParamInfo ParamInfo::defaultSampleRateParam()
{
  return {idSampleRate, "Fs", "Sample Rate", 11025, 192000, 44100, linearToControl, linearToNative, hzToText};
}

ParamInfo ParamInfo::defaultCutoffFrequencyParam()
{
  return {idFrequency, "Fc", "Cutoff Frequency", 10, 22040, 2000, log15ToControl, log15ToNative, hzToText};
}

ParamInfo ParamInfo::defaultCenterFrequencyParam()
{
  return {idFrequency, "Fc", "Center Frequency", 10, 22040, 2000, log15ToControl, log15ToNative, hzToText};
}

ParamInfo ParamInfo::defaultQParam()
{
  return {idQ, "Q", "Resonance", -4, 4, 1, log2ToControl, log2ToNative, decimalsToText};
}

ParamInfo ParamInfo::defaultBandwidthParam()
{
  return {idBandwidth, "BW", "Bandwidth (Octaves)", -4, 4, 1, log2ToControl, log2ToNative, decimalsToText};
}

ParamInfo ParamInfo::defaultBandwidthHzParam()
{
  return {idBandwidthHz, "BW", "Bandwidth (Hz)", 10, 22040, 500, log15ToControl, log15ToNative, hzToText};
}

ParamInfo ParamInfo::defaultGainParam()
{
  return {idGain, "Gain", "Gain", -24, 24, -6, linearToControl, linearToNative, dbToText};
}

ParamInfo ParamInfo::defaultSlopeParam()
{
  return {idSlope, "Slope", "Slope", -2, 2, 1, log2ToControl, log2ToNative, decimalsToText};
}

ParamInfo ParamInfo::defaultOrderParam()
{
  return {idOrder, "Order", "Order", 1, 8, 1, linearToControl, integerToNative, integerToText};
}
} // namespace Dsp
