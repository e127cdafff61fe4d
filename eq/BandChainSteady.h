#pragma once

// The steady part of the fused chain pass as one template over the register
// width, included by the kernel sources only (each builds it for its own
// instruction set; everything here has internal linkage, so that no inline
// function built for AVX2 can stand in for the SSE2 one at link time).
#include "eq/BandChainLanes.h"

#include <emmintrin.h>

namespace
{
using BandChainLanes::kPad;
using BandChainLanes::Run;

// One lane per operation: plain double arithmetic.
struct Scalar
{
  using T = double;
  static constexpr int W = 1;
  static T load(const double* p) { return *p; }
  static void store(double* p, T v) { *p = v; }
  static T add(T a, T b) { return a + b; }
  static T sub(T a, T b) { return a - b; }
  static T mul(T a, T b) { return a * b; }
  // The lanes' inputs: what the lanes C before them put out.
  template <int C> static T input(const double* p) { return *p; }
};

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
  template <int C> static T input(const double* p)
  {
    if constexpr (C == 2)
      return _mm_loadu_pd(p);
    else
      // Two single loads: each is forwarded whole from the step before's
      // store of its lane group, where one load across two groups would wait.
      return _mm_loadh_pd(_mm_load_sd(p), p + 1);
  }
};

// The lanes L .. L + V::W - 1 filter one sample each. h1s and h2s hold each
// lane's last and second-last w; the new w goes over the second-last, so that
// the two arrays swap parts from step to step.
template <class V, int C, bool Scaled>
inline __attribute__((always_inline)) void filterLanes(Run& r, int L, const double* h1s, double* h2s,
                                                       const double* offsets)
{
  using T = typename V::T;
  const T x = V::template input<C>(r.out + kPad + L - C);
  const T h1 = V::load(h1s + L);
  const T h2 = V::load(h2s + L);
  T w = V::sub(x, V::mul(V::load(r.a1 + L), h1));
  w = V::sub(w, V::mul(V::load(r.a2 + L), h2));
  w = V::sub(w, V::load(offsets + L));
  T y = V::mul(V::load(r.b0 + L), w);
  y = V::add(y, V::mul(V::load(r.b1 + L), h1));
  y = V::add(y, V::mul(V::load(r.b2 + L), h2));
  V::store(h2s + L, w);
  if constexpr (Scaled)
    y = V::mul(y, V::load(r.scale + L));
  V::store(r.out + kPad + L, y);
}

// One step t: the input frame t enters, every lane filters, and the last
// slot's sample t - (S - 1) leaves.
template <class Wide, int C, bool Scaled>
inline __attribute__((always_inline)) void steadyStep(Run& r, double* const* channels, int t, const double* h1s,
                                                      double* h2s, const double* offsets)
{
  if constexpr (C == 2)
    _mm_storeu_pd(r.out + kPad - 2, _mm_set_pd(channels[1][t], channels[0][t]));
  else
    r.out[kPad - 1] = channels[0][t];
  // From the last lane down, so that every group still reads what the group
  // before it put out at the step before.
  int L = r.numLanes;
  while (L >= Wide::W)
  {
    L -= Wide::W;
    filterLanes<Wide, C, Scaled>(r, L, h1s, h2s, offsets);
  }
  if constexpr (Wide::W > 2)
    if (L >= 2)
    {
      L -= 2;
      filterLanes<Sse2, C, Scaled>(r, L, h1s, h2s, offsets);
    }
  if constexpr (Wide::W > 1)
    if (L >= 1)
    {
      L -= 1;
      filterLanes<Scalar, C, Scaled>(r, L, h1s, h2s, offsets);
    }
  const double* y = r.out + kPad + r.numLanes - C;
  const int s = t - (r.numSlots - 1);
  for (int c = 0; c < C; ++c)
    channels[c][s] = y[c];
}

template <class Wide, int C, bool Scaled> void runSteady(Run& r, double* const* channels, int t, int pairs)
{
  for (int p = 0; p < pairs; ++p, t += 2)
  {
    // Two steps at a time: the offsets alternate and h1, h2 swap arrays, and
    // after the pair both are back where they started.
    steadyStep<Wide, C, Scaled>(r, channels, t, r.h1, r.h2, r.offset);
    steadyStep<Wide, C, Scaled>(r, channels, t + 1, r.h2, r.h1, r.offsetNext);
  }
}

template <class Wide, int C> void runSteady(Run& r, double* const* channels, int t, int pairs)
{
  if (r.scaled)
    runSteady<Wide, C, true>(r, channels, t, pairs);
  else
    runSteady<Wide, C, false>(r, channels, t, pairs);
}
} // namespace
