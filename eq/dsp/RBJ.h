#pragma once

#include "eq/dsp/Biquad.h"
#include "eq/dsp/Filter.h"

#include <bit>
#include <cstdint>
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

// One kept intermediate result of a design's set-up with the inputs it came
// from. During a glide the set-up runs every sample, mostly with some inputs
// unchanged (a gain glide keeps the frequency and the width): the results of
// those stay. The inputs are compared bit for bit, so that a kept result is
// always the one the computation would give.
class Memo
{
public:
  // True when a, b, c are the inputs of the kept values; otherwise they
  // become the inputs and the caller computes the values anew.
  bool keeps(double a, double b = 0.0, double c = 0.0)
  {
    const std::uint64_t key[3] = {std::bit_cast<std::uint64_t>(a), std::bit_cast<std::uint64_t>(b),
                                  std::bit_cast<std::uint64_t>(c)};
    if (m_valid && key[0] == m_key[0] && key[1] == m_key[1] && key[2] == m_key[2])
      return true;
    m_valid = true;
    m_key[0] = key[0];
    m_key[1] = key[1];
    m_key[2] = key[2];
    return false;
  }
  double value[3] = {};

private:
  std::uint64_t m_key[3] = {};
  bool m_valid = false;
};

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

private:
  Memo m_angle; // cos w0, sin w0 of (sample rate, frequency)
};

struct HighPass : DesignBase
{
  static constexpr FilterKind kind = kindHighPass;
  static constexpr int numParams = 3;
  static const char* name() { return "RBJ High Pass"; }
  static ParamInfo getParamInfo(int index);
  void setParams(const Params& p) { configure(p[0], p[1], p[2]); }
  void configure(double sampleRate, double cutoffFrequency, double q);

private:
  Memo m_angle; // cos w0, sin w0 of (sample rate, frequency)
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

private:
  Memo m_angle; // cos w0, sin w0 of (sample rate, frequency)
  Memo m_alpha; // alpha of (bandwidth, sample rate, frequency)
};

struct BandStop : DesignBase
{
  static constexpr FilterKind kind = kindBandStop;
  static constexpr int numParams = 3;
  static const char* name() { return "RBJ Band Stop"; }
  static ParamInfo getParamInfo(int index);
  void setParams(const Params& p) { configure(p[0], p[1], p[2]); }
  void configure(double sampleRate, double centerFrequency, double bandWidth);

private:
  Memo m_angle; // cos w0, sin w0 of (sample rate, frequency)
  Memo m_alpha; // alpha of (bandwidth, sample rate, frequency)
};

struct LowShelf : DesignBase
{
  static constexpr FilterKind kind = kindLowShelf;
  static constexpr int numParams = 4;
  static const char* name() { return "RBJ Low Shelf"; }
  static ParamInfo getParamInfo(int index);
  void setParams(const Params& p) { configure(p[0], p[1], p[2], p[3]); }
  void configure(double sampleRate, double cutoffFrequency, double gainDb, double shelfSlope);

private:
  Memo m_gain;  // A of the gain
  Memo m_angle; // the parabolic sine and cosine of (sample rate, frequency)
};

struct HighShelf : DesignBase
{
  static constexpr FilterKind kind = kindHighShelf;
  static constexpr int numParams = 4;
  static const char* name() { return "RBJ High Shelf"; }
  static ParamInfo getParamInfo(int index);
  void setParams(const Params& p) { configure(p[0], p[1], p[2], p[3]); }
  void configure(double sampleRate, double cutoffFrequency, double gainDb, double shelfSlope);

private:
  Memo m_gain;  // A of the gain
  Memo m_angle; // the parabolic sine and cosine of (sample rate, frequency)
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

private:
  Memo m_gain;  // A of the gain
  Memo m_angle; // w0 and the refined parabolic sine and cosine of (sample rate, frequency)
  Memo m_alpha; // alpha of (bandwidth, sample rate, frequency)
};

struct AllPass : DesignBase
{
  static constexpr FilterKind kind = kindOther;
  static constexpr int numParams = 3;
  static const char* name() { return "RBJ All Pass"; }
  static ParamInfo getParamInfo(int index);
  void setParams(const Params& p) { configure(p[0], p[1], p[2]); }
  void configure(double sampleRate, double phaseFrequency, double q);

private:
  Memo m_angle; // cos w0, sin w0 of (sample rate, frequency)
};
} // namespace Design
} // namespace Dsp::RBJ
