#pragma once

// The steady part of the fused chain pass as one template over the register
// width, included by the kernel sources only (each builds it for its own
// instruction set; everything here has internal linkage, so that no inline
// function built for a wider instruction set can stand in for the SSE2 one at
// link time).
//
// The lanes go up the chain in groups of one register, four steps at a time:
// a group's coefficients and history stay in registers for all four, and
// what the group below put out (its output of the step before, which it read
// before overwriting, and its output of this step) comes along in registers
// too. Per lane the operations are those of BandChain's edge steps, in order.
#include "eq/BandChainLanes.h"

#include <emmintrin.h>

namespace
{
using BandChainLanes::kPad;
using BandChainLanes::Run;

// Two lanes per operation.
struct Sse2
{
  using T = __m128d;
  static constexpr int W = 2;
  static T load(const double* p) { return _mm_loadu_pd(p); }
  static void store(double* p, T v) { _mm_storeu_pd(p, v); }
  static T add(T a, T b) { return _mm_add_pd(a, b); }
  static T sub(T a, T b) { return _mm_sub_pd(a, b); }
  static T mul(T a, T b) { return _mm_mul_pd(a, b); }
};

// Steps t .. t + kSteps - 1 of one group's lanes L .. L + V::W - 1, which
// keep their coefficients and history in registers throughout. below[k] is
// what the group below put out at step t + k - 1; y[k] gets the group's own
// output at step t + k (the last also goes to out), from which with below
// each step's input is made (Lanes::shiftIn); before gets its output at step
// t - 1.
constexpr int kSteps = BandChainLanes::kSteadySteps;

template <class Lanes, bool Scaled>
inline __attribute__((always_inline)) void filterSteps(Run& r, int L, const typename Lanes::V::T (&below)[kSteps],
                                                       typename Lanes::V::T (&y)[kSteps], typename Lanes::V::T& before)
{
  using V = typename Lanes::V;
  using T = typename V::T;
  const T a1 = V::load(r.a1 + L);
  const T a2 = V::load(r.a2 + L);
  const T b0 = V::load(r.b0 + L);
  const T b1 = V::load(r.b1 + L);
  const T b2 = V::load(r.b2 + L);
  // The offset alternates from step to step.
  const T offsets[2] = {V::load(r.offset + L), V::load(r.offsetNext + L)};
  T h1 = V::load(r.h1 + L);
  T h2 = V::load(r.h2 + L);
  T previous = V::load(r.out + kPad + L);
  before = previous;
#pragma GCC unroll 4
  for (int k = 0; k < kSteps; ++k)
  {
    const T x = Lanes::shiftIn(below[k], previous);
    T w = V::sub(x, V::mul(a1, h1));
    w = V::sub(w, V::mul(a2, h2));
    w = V::sub(w, offsets[k % 2]);
    T out = V::mul(b0, w);
    out = V::add(out, V::mul(b1, h1));
    out = V::add(out, V::mul(b2, h2));
    if constexpr (Scaled)
      out = V::mul(out, V::load(r.scale + L));
    h2 = h1;
    h1 = w;
    y[k] = out;
    previous = out;
  }
  V::store(r.h1 + L, h1);
  V::store(r.h2 + L, h2);
  V::store(r.out + kPad + L, previous);
}

// Lanes describes a kernel: its register operations (V), the channels (C), the
// register of the frames entering at a step (in the upper C lanes, where the
// group below slot 0 would have them), and shiftIn: a group's inputs, from
// the group below's outputs and its own (each slot takes the one below it).
template <class Lanes> void runSteadySteps(Run& r, double* const* channels, int t, int rounds)
{
  using V = typename Lanes::V;
  using T = typename V::T;
  constexpr int C = Lanes::C;
  static_assert(kSteps == 4, "the steps below are written out for four");
  const int lanes = r.numPadded;
  // Groups with a scale other than 1 (the tilt's) multiply; the others skip
  // the multiplication by 1.
  bool scaled[BandChainLanes::kMaxLanes / V::W];
  for (int L = 0; L < lanes; L += V::W)
  {
    scaled[L / V::W] = false;
    for (int i = 0; i < V::W; ++i)
      scaled[L / V::W] = scaled[L / V::W] || r.scale[L + i] != 1.0;
  }
  // The last slot is in the last group (the padding is narrower than a
  // register less one slot).
  const int last = r.numLanes - C - (lanes - V::W);

  for (int round = 0; round < rounds; ++round, t += kSteps)
  {
    // Below the first group, the frames entering.
    T below[kSteps];
    for (int k = 0; k < kSteps; ++k)
      below[k] = Lanes::entering(channels, t + k);
    // (A run has at least one group; y starts as a copy only to be defined.)
    T y[kSteps] = {below[0], below[1], below[2], below[3]};
    for (int L = 0; L < lanes; L += V::W)
    {
      T before;
      if (scaled[L / V::W])
        filterSteps<Lanes, true>(r, L, below, y, before);
      else
        filterSteps<Lanes, false>(r, L, below, y, before);
      // What this group put out at steps t - 1 .. t + kSteps - 2 is what the
      // next one takes.
      below[0] = before;
      for (int k = 1; k < kSteps; ++k)
        below[k] = y[k - 1];
    }
    alignas(64) double frames[kSteps][V::W];
    for (int k = 0; k < kSteps; ++k)
      V::store(frames[k], y[k]);
    const int s = t - (r.numSlots - 1);
    for (int k = 0; k < kSteps; ++k)
      for (int c = 0; c < C; ++c)
        channels[c][s + k] = frames[k][last + c];
  }
}

// One step t at the edges of the block (see BandChainLanes::runEdgeSse2),
// from the top group down, so that every group reads what the groups below
// put out at the step before. A group partly inside the slots that filter
// (at most two per step) writes only those lanes.
template <class Lanes> void runEdgeStep(Run& r, double* const* channels, int t, int frames)
{
  using V = typename Lanes::V;
  using T = typename V::T;
  constexpr int C = Lanes::C;
  const int S = r.numSlots;
  const int lo = t - frames + 1 > 0 ? t - frames + 1 : 0;
  const int hi = t < S - 1 ? t : S - 1;
  const int from = lo * C;
  const int to = (hi + 1) * C;
  if (t < frames)
    for (int c = 0; c < C; ++c)
      r.out[kPad - C + c] = channels[c][t];

  for (int L = (to - 1) / V::W * V::W; L + V::W > from; L -= V::W)
  {
    const T x = Lanes::shiftIn(V::load(r.out + kPad + L - V::W), V::load(r.out + kPad + L));
    const T h1 = V::load(r.h1 + L);
    const T h2 = V::load(r.h2 + L);
    const T d = V::load(r.offset + L);
    T w = V::sub(x, V::mul(V::load(r.a1 + L), h1));
    w = V::sub(w, V::mul(V::load(r.a2 + L), h2));
    w = V::sub(w, d);
    T y = V::mul(V::load(r.b0 + L), w);
    y = V::add(y, V::mul(V::load(r.b1 + L), h1));
    y = V::add(y, V::mul(V::load(r.b2 + L), h2));
    const T out = V::mul(y, V::load(r.scale + L));
    const T dNext = V::load(r.offsetNext + L);
    if (L >= from && L + V::W <= to)
    {
      V::store(r.h2 + L, h1);
      V::store(r.h1 + L, w);
      V::store(r.offset + L, dNext);
      V::store(r.offsetNext + L, d);
      V::store(r.out + kPad + L, out);
    }
    else
    {
      alignas(64) double lanes[6][V::W];
      V::store(lanes[0], h1);
      V::store(lanes[1], w);
      V::store(lanes[2], dNext);
      V::store(lanes[3], d);
      V::store(lanes[4], out);
      for (int i = 0; i < V::W; ++i)
        if (L + i >= from && L + i < to)
        {
          r.h2[L + i] = lanes[0][i];
          r.h1[L + i] = lanes[1][i];
          r.offset[L + i] = lanes[2][i];
          r.offsetNext[L + i] = lanes[3][i];
          r.out[kPad + L + i] = lanes[4][i];
        }
    }
    // Slot lo has its last sample now, once the block's frames are all in.
    if (t >= frames - 1 && L + V::W > from && L <= from)
    {
      alignas(64) double lanes[V::W];
      V::store(lanes, y);
      for (int c = 0; c < C; ++c)
        r.last[from + c] = lanes[from - L + c];
    }
  }
  if (hi == S - 1)
    for (int c = 0; c < C; ++c)
      channels[c][t - (S - 1)] = r.out[kPad + (S - 1) * C + c];
}

// Two channels, one slot per SSE2 register: a group's input is the whole
// output of the group below.
struct Sse2Stereo
{
  using V = Sse2;
  static constexpr int C = 2;
  static __m128d entering(double* const* channels, int t) { return _mm_set_pd(channels[1][t], channels[0][t]); }
  static __m128d shiftIn(__m128d below, __m128d) { return below; }
};

// One channel, two slots per SSE2 register: the upper slot takes the lower
// one's output, the lower slot the upper lane of the group below.
struct Sse2Mono
{
  using V = Sse2;
  static constexpr int C = 1;
  static __m128d entering(double* const* channels, int t) { return _mm_set_pd(channels[0][t], 0.0); }
  static __m128d shiftIn(__m128d below, __m128d own) { return _mm_shuffle_pd(below, own, 1); }
};
} // namespace
