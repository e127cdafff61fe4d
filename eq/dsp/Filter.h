#pragma once

#include "eq/dsp/Biquad.h"
#include "eq/dsp/Types.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace Dsp
{
// A whole parameter set: native values by index.
using Params = std::array<double, maxParameters>;

// Abstract base of every filter design: a small, self-describing parameter set
// and the operations the equaliser band relies on.
//
// Threads: a design has no lock and no atomic member; calls on one object must
// not overlap. processSamples, applyParams, setParamById, setParam and
// frequencyResponse are real-time safe (no allocation, no lock); designName
// and getPoleZeros allocate their results.
class Filter
{
public:
  virtual ~Filter() = default;

  virtual FilterKind filterKind() const = 0;
  virtual std::string designName() const = 0;
  virtual int paramCount() const = 0;
  // Record of the parameter at index; throws std::logic_error("invalid usage
  // of ParamInfo") for an index outside 0..paramCount() - 1.
  virtual ParamInfo describeParam(int index) const = 0;
  virtual std::vector<PoleZeroStage> getPoleZeros() const = 0;
  // Complex response at f = frequency in Hz / sample rate, of the newest
  // parameter set (the target of a glide in progress).
  virtual complex_t frequencyResponse(double normalizedFrequency) const = 0;
  virtual int channelCount() const = 0;
  // Zeroes the filter histories; the alternating offset keeps its value.
  virtual void clearState() = 0;
  // Filters numSamples samples of each of channelCount() channels in place.
  // The float form runs the same double arithmetic as the double form.
  virtual void processSamples(int numSamples, float* const* arrayOfChannels) = 0;
  virtual void processSamples(int numSamples, double* const* arrayOfChannels) = 0;
  // Recomputes the design from a whole parameter set, which becomes the stored
  // set. A smoothed design glides to every set after its first.
  virtual void applyParams(const Params& parameters) = 0;
  // Ends a glide in progress: the stored set is heard from the next sample on.
  // For a design that starts filtering afresh (its history cleared), where
  // there is no earlier sound to glide from.
  virtual void skipGlide() = 0;

  // The direct-form-II filter of channel 0 as plain data, for the fused chain
  // pass that runs many settled designs side by side: the stages in use and
  // the state they filter with. Filled and true only while the design is
  // settled (a gliding design recomputes its stages every sample); the view
  // stays valid until the next call that changes the design. Audio thread.
  struct DirectFormView
  {
    const Biquad* stages;
    int numStages; // at least 1: the first stage always runs
    double* offset;
    double* h1;
    double* h2;
  };
  virtual bool settledView(DirectFormView& view)
  {
    (void)view;
    return false;
  }

  // Filters one block of two channels with this design on the first and twin
  // on the second, exactly as processSamples on each would, computing the
  // coefficients of a glide once for both. Does nothing and returns false
  // unless twin is the same kind of design with the same parameters at the
  // same point of the same glide. Audio thread.
  virtual bool processTwin(Filter& twin, int numSamples, double* first, double* second)
  {
    (void)twin;
    (void)numSamples;
    (void)first;
    (void)second;
    return false;
  }

  // All zero, then each parameter's default from its record.
  Params defaultParams() const;
  // Index of the parameter carrying the code, searched from the top; -1 if none.
  int indexOfParam(ParamCode code) const;
  // Stores the value at the parameter carrying the code and applies the whole
  // set; does nothing when the design has no such parameter.
  void setParamById(ParamCode code, double nativeValue);
  // Stores the value at index (0..7; others are ignored) and applies the set.
  void setParam(int index, double nativeValue);
  // The stored value: the target of any glide in progress (0 outside 0..7).
  double getParam(int index) const;
  const Params& getParams() const { return m_params; }

protected:
  // Zero until the owner applies a first set (the system always does so before
  // it filters or asks for a response).
  Params m_params{};
};

// Per-channel filter state of the direct-form-II stages: the history (h1, h2)
// of every stage of the design's capacity and one alternating offset of 1e-8.
// The offset changes sign at every sample and only the first stage subtracts
// it, so that silence fed into a recursive filter never decays into denormals.
struct DirectFormII
{
  template <int MaxStages> struct State
  {
    double m_offset = 1e-8;
    double m_h1[MaxStages] = {};
    double m_h2[MaxStages] = {};

    void reset()
    {
      for (int i = 0; i < MaxStages; ++i)
        m_h1[i] = m_h2[i] = 0.0;
    }

    // Samples from..to-1 of x through the first numStages stages (the first
    // stage is always run), sample by sample in double precision.
    template <typename Sample> void process(Sample* x, int from, int to, const Biquad* stages, int numStages)
    {
      if constexpr (MaxStages == 1)
      {
        (void)numStages;
        const double a1 = stages[0].m_a1, a2 = stages[0].m_a2;
        const double b0 = stages[0].m_b0, b1 = stages[0].m_b1, b2 = stages[0].m_b2;
        double h1 = m_h1[0], h2 = m_h2[0], d = m_offset;
        for (int s = from; s < to; ++s)
        {
          const double w = static_cast<double>(x[s]) - a1 * h1 - a2 * h2 - d;
          d = -d;
          const double y = b0 * w + b1 * h1 + b2 * h2;
          h2 = h1;
          h1 = w;
          x[s] = static_cast<Sample>(y);
        }
        m_h1[0] = h1;
        m_h2[0] = h2;
        m_offset = d;
      }
      else
      {
        const int n = std::clamp(numStages, 1, MaxStages);
        for (int s = from; s < to; ++s)
        {
          const double d = m_offset;
          m_offset = -d;
          const Biquad& first = stages[0];
          double w = static_cast<double>(x[s]) - first.m_a1 * m_h1[0] - first.m_a2 * m_h2[0] - d;
          double y = first.m_b0 * w + first.m_b1 * m_h1[0] + first.m_b2 * m_h2[0];
          m_h2[0] = m_h1[0];
          m_h1[0] = w;
          for (int i = 1; i < n; ++i)
          {
            const Biquad& b = stages[i];
            w = y - b.m_a1 * m_h1[i] - b.m_a2 * m_h2[i];
            y = b.m_b0 * w + b.m_b1 * m_h1[i] + b.m_b2 * m_h2[i];
            m_h2[i] = m_h1[i];
            m_h1[i] = w;
          }
          x[s] = static_cast<Sample>(y);
        }
      }
    }
  };
};

// Holds one design object D and recomputes it from the parameters.
//
// A design class D provides: kind, numParams and maxStages constants; name()
// and getParamInfo(index) (index within range); setParams(Params) (its
// coefficient set-up from a whole set); stages() and numStages(); response(f)
// and poleZeros().
template <class D> class FilterDesignBase : public Filter
{
public:
  FilterKind filterKind() const override { return D::kind; }
  std::string designName() const override { return D::name(); }
  int paramCount() const override { return D::numParams; }
  ParamInfo describeParam(int index) const override
  {
    if (index < 0 || index >= D::numParams)
      throw std::logic_error("invalid usage of ParamInfo");
    return D::getParamInfo(index);
  }
  std::vector<PoleZeroStage> getPoleZeros() const override { return m_design.poleZeros(); }
  complex_t frequencyResponse(double normalizedFrequency) const override
  {
    return m_design.response(normalizedFrequency);
  }
  void applyParams(const Params& parameters) override
  {
    m_params = parameters;
    m_design.setParams(m_params);
  }
  // Nothing glides here: the design is always at its set.
  void skipGlide() override {}

  const D& design() const { return m_design; }

protected:
  D m_design;
};

// Adds Channels channels of filter state and processes blocks with the design.
template <class D, int Channels, class StateType> class FilterDesign : public FilterDesignBase<D>
{
public:
  int channelCount() const override { return Channels; }

  void clearState() override
  {
    for (auto& state : m_state)
      state.reset();
  }

  void processSamples(int numSamples, float* const* arrayOfChannels) override { run(numSamples, arrayOfChannels); }
  void processSamples(int numSamples, double* const* arrayOfChannels) override { run(numSamples, arrayOfChannels); }

  bool settledView(Filter::DirectFormView& view) override
  {
    if constexpr (std::is_same_v<StateType, DirectFormII>)
    {
      view.stages = this->m_design.stages();
      // As State::process runs them.
      view.numStages = D::maxStages == 1 ? 1 : std::clamp(this->m_design.numStages(), 1, D::maxStages);
      view.offset = &m_state[0].m_offset;
      view.h1 = m_state[0].m_h1;
      view.h2 = m_state[0].m_h2;
      return true;
    }
    else
    {
      (void)view;
      return false;
    }
  }

protected:
  using State = typename StateType::template State<D::maxStages>;

  template <typename Sample> void runMain(int from, int to, Sample* const* channels)
  {
    const Biquad* stages = this->m_design.stages();
    const int numStages = this->m_design.numStages();
    for (int ch = 0; ch < Channels; ++ch)
      m_state[ch].process(channels[ch], from, to, stages, numStages);
  }

  State m_state[Channels];

private:
  template <typename Sample> void run(int numSamples, Sample* const* channels)
  {
    if (numSamples > 0)
      runMain(0, numSamples, channels);
  }
};

// Makes every parameter change after the first glide over a fixed number of
// samples: every parameter but index 1 moves on a straight line from its value
// at the last applyParams to the stored target, whatever the block sizes;
// index 1 (an RBJ design's frequency, a Butterworth design's order) takes its
// target at the first glide sample. During a glide a second design object is
// configured afresh for every sample; the filter state is shared, so the
// switch between the two designs is seamless.
template <class D, int Channels, class StateType>
class SmoothedFilterDesign : public FilterDesign<D, Channels, StateType>
{
public:
  // transitionSamples: length of a glide; 0 makes every change immediate.
  explicit SmoothedFilterDesign(int transitionSamples) : m_transitionSamples(std::max(0, transitionSamples)) {}

  void applyParams(const Params& parameters) override
  {
    if (m_remainingSamples < 0)
    {
      // The first set takes effect at once.
      m_remainingSamples = 0;
      m_transitionParams = parameters;
    }
    else
    {
      // Start, or restart, from the current glide values toward the new set.
      m_remainingSamples = m_transitionSamples;
    }
    FilterDesignBase<D>::applyParams(parameters);
  }

  void skipGlide() override
  {
    if (m_remainingSamples > 0)
    {
      m_remainingSamples = 0;
      m_transitionParams = this->m_params;
    }
  }

  void processSamples(int numSamples, float* const* arrayOfChannels) override { run(numSamples, arrayOfChannels); }
  void processSamples(int numSamples, double* const* arrayOfChannels) override { run(numSamples, arrayOfChannels); }

  bool settledView(Filter::DirectFormView& view) override
  {
    return m_remainingSamples == 0 && FilterDesign<D, Channels, StateType>::settledView(view);
  }

  bool processTwin(Filter& twin, int numSamples, double* first, double* second) override
  {
    if constexpr (Channels != 1)
    {
      return false;
    }
    else
    {
      auto* other = dynamic_cast<SmoothedFilterDesign*>(&twin);
      if (other == nullptr || other == this || m_remainingSamples < 0 || !sameGlide(*other))
        return false;
      double* channels[2] = {first, second};
      run(numSamples, channels, other);
      return true;
    }
  }

  // Samples left in the current glide: -1 before the first set, 0 when settled.
  int remainingSamples() const { return m_remainingSamples; }
  int transitionSamples() const { return m_transitionSamples; }
  // The parameter set that is heard now.
  const Params& glideParams() const { return m_transitionParams; }

private:
  // Whether twin glides exactly as this design does: same target, same glide
  // values, same samples left (compared bit for bit).
  bool sameGlide(const SmoothedFilterDesign& twin) const
  {
    const auto same = [](const Params& a, const Params& b)
    {
      for (int i = 0; i < maxParameters; ++i)
        if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i]))
          return false;
      return true;
    };
    return m_remainingSamples == twin.m_remainingSamples && m_transitionSamples == twin.m_transitionSamples &&
           same(this->m_params, twin.m_params) && same(m_transitionParams, twin.m_transitionParams);
  }

  // Filters channels[0] (and, with a twin, channels[1] through the twin's
  // state); the twin's glide moves along with this one, so that it ends where
  // its own processing would have left it.
  template <typename Sample> void run(int numSamples, Sample* const* channels, SmoothedFilterDesign* twin = nullptr)
  {
    // Nothing to glide from before the first set: leave the block untouched.
    if (numSamples <= 0 || m_remainingSamples < 0)
      return;

    const int k = std::min(m_remainingSamples, numSamples);
    if (k > 0)
    {
      // Steps are derived afresh for every block from the distance and the
      // samples left, so any split into blocks ends on the target.
      const double t = 1.0 / m_remainingSamples;
      Params step{};
      for (int i = 0; i < D::numParams; ++i)
        if (i != 1)
          step[i] = (this->m_params[i] - m_transitionParams[i]) * t;
      // Index 1 does not glide: it is at its target from the first sample on.
      m_transitionParams[1] = this->m_params[1];

      for (int s = 0; s < k; ++s)
      {
        for (int i = 0; i < D::numParams; ++i)
          if (i != 1)
            m_transitionParams[i] += step[i];
        m_transitionDesign.setParams(m_transitionParams);

        const Biquad* stages = m_transitionDesign.stages();
        const int numStages = m_transitionDesign.numStages();
        for (int ch = 0; ch < Channels; ++ch)
          this->m_state[ch].process(channels[ch], s, s + 1, stages, numStages);
        if (twin != nullptr)
          twin->m_state[0].process(channels[1], s, s + 1, stages, numStages);
      }

      m_remainingSamples -= k;
      if (m_remainingSamples == 0)
        m_transitionParams = this->m_params;
      if (twin != nullptr)
      {
        twin->m_remainingSamples = m_remainingSamples;
        twin->m_transitionParams = m_transitionParams;
      }
    }

    if (k < numSamples)
    {
      this->runMain(k, numSamples, channels);
      if (twin != nullptr)
        twin->runMain(k, numSamples, channels + 1);
    }
  }

  std::int32_t m_transitionSamples;
  Params m_transitionParams{};
  D m_transitionDesign;
  std::int32_t m_remainingSamples = -1;
};
} // namespace Dsp
