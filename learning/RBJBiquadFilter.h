#pragma once

// The learner's own second-order stages (not the equaliser's Dsp::RBJ designs): one coefficient set
// already divided by a0 and the direct-form-I history of one channel. A section (BiquadSection) owns one
// stage per type and channel and computes the coefficients; the stage classes only give each type its own
// identity, so that a section keeps the history of every type it has used.
namespace RBJ
{
class BiquadFilter
{
public:
  virtual ~BiquadFilter() = default;

  double b0 = 1.0;
  double b1 = 0.0;
  double b2 = 0.0;
  double a1 = 0.0;
  double a2 = 0.0;
  double x1 = 0.0;
  double x2 = 0.0;
  double y1 = 0.0;
  double y2 = 0.0;
};

class LowPass : public BiquadFilter
{
};
class HighPass : public BiquadFilter
{
};
class PeakingEQ : public BiquadFilter
{
};
class LowShelf : public BiquadFilter
{
};
class HighShelf : public BiquadFilter
{
};
class BandPass : public BiquadFilter
{
};
} // namespace RBJ
