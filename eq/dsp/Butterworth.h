#pragma once

#include "eq/dsp/Filter.h"
#include "eq/dsp/PoleFilter.h"

#include <cmath>

// Butterworth designs of order 1..MaxOrder: an analog prototype (designed again
// only when its order, or a shelf's gain, changes), a transform into a digital
// layout for the requested frequencies, and a cascade of biquads normalised to
// the layout's normal gain.
//
// Interface units: sample rate, frequencies and widths in Hz, gain in dB; the
// order is parameter index 1 (so it jumps to its target in a glide while the
// frequencies and gain move).
namespace Dsp::Butterworth
{
// Order parameter to order: truncated toward zero and kept within 1..MaxOrder
// (the storage holds no more; nothing in the system passes anything else).
template <int MaxOrder> int orderFromParam(double value)
{
  if (!(value >= 1.0))
    return 1;
  if (value >= MaxOrder)
    return MaxOrder;
  return static_cast<int>(value);
}

// Records shared by the designs, index 1 always the order.
ParamInfo lowPassInfo(int index);   // sample rate, order, cutoff frequency
ParamInfo bandPassInfo(int index);  // sample rate, order, centre frequency, bandwidth in Hz
ParamInfo shelfInfo(int index);     // sample rate, order, cutoff frequency, gain
ParamInfo bandShelfInfo(int index); // sample rate, order, centre frequency, bandwidth in Hz, gain

namespace Design
{
template <int MaxOrder> struct LowPass : PoleFilter<ButterworthPrototype<MaxOrder>, (MaxOrder + 1) / 2, MaxOrder>
{
  static constexpr FilterKind kind = kindLowPass;
  static constexpr int numParams = 3;
  static const char* name() { return "Butterworth Low Pass"; }
  static ParamInfo getParamInfo(int index) { return lowPassInfo(index); }
  void setParams(const Params& p) { configure(orderFromParam<MaxOrder>(p[1]), p[0], p[2]); }
  void configure(int order, double sampleRate, double cutoffFrequency)
  {
    this->m_prototype.design(order);
    LowPassToDigital(cutoffFrequency / sampleRate, this->m_digital, this->m_prototype.layout());
    this->m_cascade.setLayout(this->m_digital);
  }
};

template <int MaxOrder> struct HighPass : PoleFilter<ButterworthPrototype<MaxOrder>, (MaxOrder + 1) / 2, MaxOrder>
{
  static constexpr FilterKind kind = kindHighPass;
  static constexpr int numParams = 3;
  static const char* name() { return "Butterworth High Pass"; }
  static ParamInfo getParamInfo(int index) { return lowPassInfo(index); }
  void setParams(const Params& p) { configure(orderFromParam<MaxOrder>(p[1]), p[0], p[2]); }
  void configure(int order, double sampleRate, double cutoffFrequency)
  {
    this->m_prototype.design(order);
    HighPassToDigital(cutoffFrequency / sampleRate, this->m_digital, this->m_prototype.layout());
    this->m_cascade.setLayout(this->m_digital);
  }
};

// Reports the high-pass kind; nothing reads the kind of a design without a
// bandwidth in octaves.
template <int MaxOrder> struct BandPass : PoleFilter<ButterworthPrototype<MaxOrder>, MaxOrder, MaxOrder * 2>
{
  static constexpr FilterKind kind = kindHighPass;
  static constexpr int numParams = 4;
  static const char* name() { return "Butterworth Band Pass"; }
  static ParamInfo getParamInfo(int index) { return bandPassInfo(index); }
  void setParams(const Params& p) { configure(orderFromParam<MaxOrder>(p[1]), p[0], p[2], p[3]); }
  void configure(int order, double sampleRate, double centerFrequency, double widthFrequency)
  {
    this->m_prototype.design(order);
    BandPassTransform(centerFrequency / sampleRate, widthFrequency / sampleRate, this->m_digital,
                      this->m_prototype.layout());
    this->m_cascade.setLayout(this->m_digital);
  }
};

template <int MaxOrder> struct LowShelf : PoleFilter<ButterworthShelfPrototype<MaxOrder>, (MaxOrder + 1) / 2, MaxOrder>
{
  static constexpr FilterKind kind = kindLowShelf;
  static constexpr int numParams = 4;
  static const char* name() { return "Butterworth Low Shelf"; }
  static ParamInfo getParamInfo(int index) { return shelfInfo(index); }
  void setParams(const Params& p) { configure(orderFromParam<MaxOrder>(p[1]), p[0], p[2], p[3]); }
  void configure(int order, double sampleRate, double cutoffFrequency, double gainDb)
  {
    this->m_prototype.design(order, gainDb);
    LowPassToDigital(cutoffFrequency / sampleRate, this->m_digital, this->m_prototype.layout());
    this->m_cascade.setLayout(this->m_digital);
  }
};

template <int MaxOrder> struct HighShelf : PoleFilter<ButterworthShelfPrototype<MaxOrder>, (MaxOrder + 1) / 2, MaxOrder>
{
  static constexpr FilterKind kind = kindHighShelf;
  static constexpr int numParams = 4;
  static const char* name() { return "Butterworth High Shelf"; }
  static ParamInfo getParamInfo(int index) { return shelfInfo(index); }
  void setParams(const Params& p) { configure(orderFromParam<MaxOrder>(p[1]), p[0], p[2], p[3]); }
  void configure(int order, double sampleRate, double cutoffFrequency, double gainDb)
  {
    this->m_prototype.design(order, gainDb);
    HighPassToDigital(cutoffFrequency / sampleRate, this->m_digital, this->m_prototype.layout());
    this->m_cascade.setLayout(this->m_digital);
  }
};

template <int MaxOrder> struct BandShelf : PoleFilter<ButterworthShelfPrototype<MaxOrder>, MaxOrder, MaxOrder * 2>
{
  static constexpr FilterKind kind = kindBandShelf;
  static constexpr int numParams = 5;
  static const char* name() { return "Butterworth Band Shelf"; }
  static ParamInfo getParamInfo(int index) { return bandShelfInfo(index); }
  void setParams(const Params& p) { configure(orderFromParam<MaxOrder>(p[1]), p[0], p[2], p[3], p[4]); }
  void configure(int order, double sampleRate, double centerFrequency, double widthFrequency, double gainDb)
  {
    const double fc = centerFrequency / sampleRate;
    const double fw = widthFrequency / sampleRate;
    this->m_prototype.design(order, gainDb);
    // The transform's warped centre lies below the arithmetic one; moving the
    // centre up puts the band's peak where it was asked for. A width of more
    // than twice the centre has no real correction (the band passes the
    // centre as the width).
    const double ratio = fw / (2.0 * fc);
    const double corrected = fc / std::sqrt(1.0 - ratio * ratio);
    BandPassTransform(corrected, fw, this->m_digital, this->m_prototype.layout());
    // Normalise at the end farther from the band.
    this->m_digital.setNormal(fc < 0.25 ? pi : 0.0, 1.0);
    this->m_cascade.setLayout(this->m_digital);
  }
};
} // namespace Design
} // namespace Dsp::Butterworth
