#pragma once

#include "eq/dsp/Biquad.h"
#include "eq/dsp/Filter.h"

#include <vector>

// The single-biquad designs of the audio-EQ cookbook. Low-pass, high-pass,
// all-pass, band-pass and band-stop use the library's sine and cosine; the two
// shelves and the peaking band (band shelf) run at the audio rate during every
// glide and use the cheap approximations below instead, which move only the
// transition of the shelves, never their plateaus.
//
// Interface units: sample rate and frequency in Hz, Q as a plain factor,
// bandwidth in octaves, gain in dB, slope as the cookbook's shelf slope S.
namespace Dsp::RBJ
{
// Parabolic sine of x in -pi..pi: 1.27323954 x - 0.405284735 x |x|.
double parabolicSine(double x);
// The band shelf's second term: y + 0.225 (y |y| - y).
double refineParabola(double y);
// Square root from the bit pattern: exact at even powers of two, linear
// between consecutive powers of two. For values that are not negative.
double bitPatternSqrt(double v);

// What every RBJ design shares: one biquad and the framework's hooks.
class DesignBase
{
public:
  static constexpr int maxStages = 1;

  const Biquad* stages() const { return &m_biquad; }
  int numStages() const { return 1; }
  complex_t response(double normalizedFrequency) const { return m_biquad.frequencyResponse(normalizedFrequency); }
  std::vector<PoleZeroStage> poleZeros() const { return {BiquadPoleState(m_biquad)}; }
  const Biquad& biquad() const { return m_biquad; }

protected:
  Biquad m_biquad;
};

namespace Design
{
struct LowPass : DesignBase
{
  static constexpr FilterKind kind = kindLowPass;
  static constexpr int numParams = 3;
  static const char* name() { return "RBJ Low Pass"; }
  static ParamInfo getParamInfo(int index);
  void setParams(const Params& p) { configure(p[0], p[1], p[2]); }
  void configure(double sampleRate, double cutoffFrequency, double q);
};

struct HighPass : DesignBase
{
  static constexpr FilterKind kind = kindHighPass;
  static constexpr int numParams = 3;
  static const char* name() { return "RBJ High Pass"; }
  static ParamInfo getParamInfo(int index);
  void setParams(const Params& p) { configure(p[0], p[1], p[2]); }
  void configure(double sampleRate, double cutoffFrequency, double q);
};

// Band-pass with a constant 0 dB peak.
struct BandPass2 : DesignBase
{
  static constexpr FilterKind kind = kindBandPass;
  static constexpr int numParams = 3;
  static const char* name() { return "RBJ Band Pass 2"; }
  static ParamInfo getParamInfo(int index);
  void setParams(const Params& p) { configure(p[0], p[1], p[2]); }
  void configure(double sampleRate, double centerFrequency, double bandWidth);
};

struct BandStop : DesignBase
{
  static constexpr FilterKind kind = kindBandStop;
  static constexpr int numParams = 3;
  static const char* name() { return "RBJ Band Stop"; }
  static ParamInfo getParamInfo(int index);
  void setParams(const Params& p) { configure(p[0], p[1], p[2]); }
  void configure(double sampleRate, double centerFrequency, double bandWidth);
};

struct LowShelf : DesignBase
{
  static constexpr FilterKind kind = kindLowShelf;
  static constexpr int numParams = 4;
  static const char* name() { return "RBJ Low Shelf"; }
  static ParamInfo getParamInfo(int index);
  void setParams(const Params& p) { configure(p[0], p[1], p[2], p[3]); }
  void configure(double sampleRate, double cutoffFrequency, double gainDb, double shelfSlope);
};

struct HighShelf : DesignBase
{
  static constexpr FilterKind kind = kindHighShelf;
  static constexpr int numParams = 4;
  static const char* name() { return "RBJ High Shelf"; }
  static ParamInfo getParamInfo(int index);
  void setParams(const Params& p) { configure(p[0], p[1], p[2], p[3]); }
  void configure(double sampleRate, double cutoffFrequency, double gainDb, double shelfSlope);
};

// The peaking band.
struct BandShelf : DesignBase
{
  static constexpr FilterKind kind = kindBandShelf;
  static constexpr int numParams = 4;
  static const char* name() { return "RBJ Band Shelf"; }
  static ParamInfo getParamInfo(int index);
  void setParams(const Params& p) { configure(p[0], p[1], p[2], p[3]); }
  void configure(double sampleRate, double centerFrequency, double gainDb, double bandWidth);
};

struct AllPass : DesignBase
{
  static constexpr FilterKind kind = kindOther;
  static constexpr int numParams = 3;
  static const char* name() { return "RBJ All Pass"; }
  static ParamInfo getParamInfo(int index);
  void setParams(const Params& p) { configure(p[0], p[1], p[2]); }
  void configure(double sampleRate, double phaseFrequency, double q);
};
} // namespace Design
} // namespace Dsp::RBJ
