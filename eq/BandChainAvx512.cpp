// The steady part of the chain pass with AVX-512F (built with -mavx512f; the
// whole library is built with -ffp-contract=off, so no product is fused into
// its sum: every product is rounded before its sum, as in the scalar
// filters).
#include "eq/BandChainSteady.h"

#include <immintrin.h>

namespace
{
// Eight lanes per operation.
struct Avx512
{
  using T = __m512d;
  static constexpr int W = 8;
  static T load(const double* p) { return _mm512_loadu_pd(p); }
  static void store(double* p, T v) { _mm512_storeu_pd(p, v); }
  static T add(T a, T b) { return _mm512_add_pd(a, b); }
  static T sub(T a, T b) { return _mm512_sub_pd(a, b); }
  static T mul(T a, T b) { return _mm512_mul_pd(a, b); }
};

// Two channels, four slots per register: each slot takes the one below it,
// the lowest the top slot of the group below.
struct Avx512Stereo
{
  using V = Avx512;
  static constexpr int C = 2;
  static __m512d entering(double* const* channels, int t)
  {
    return _mm512_set_pd(channels[1][t], channels[0][t], 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
  }
  static __m512d shiftIn(__m512d below, __m512d own)
  {
    // (below 6, below 7, own 0 .. 5)
    return _mm512_castsi512_pd(
        _mm512_maskz_alignr_epi64(0xFF, _mm512_castpd_si512(own), _mm512_castpd_si512(below), 6));
  }
};

// One channel, eight slots per register.
struct Avx512Mono
{
  using V = Avx512;
  static constexpr int C = 1;
  static __m512d entering(double* const* channels, int t)
  {
    return _mm512_set_pd(channels[0][t], 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
  }
  static __m512d shiftIn(__m512d below, __m512d own)
  {
    // (below 7, own 0 .. 6)
    return _mm512_castsi512_pd(
        _mm512_maskz_alignr_epi64(0xFF, _mm512_castpd_si512(own), _mm512_castpd_si512(below), 7));
  }
};
} // namespace

int BandChainLanes::widthAvx512(int) { return 8; }

void BandChainLanes::runSteadyAvx512(Run& run, double* const* channels, int t0, int rounds)
{
  if (run.numChannels == 2)
    runSteadySteps<Avx512Stereo>(run, channels, t0, rounds);
  else
    runSteadySteps<Avx512Mono>(run, channels, t0, rounds);
}

void BandChainLanes::runEdgeAvx512(Run& run, double* const* channels, int t, int frames)
{
  if (run.numChannels == 2)
    runEdgeStep<Avx512Stereo>(run, channels, t, frames);
  else
    runEdgeStep<Avx512Mono>(run, channels, t, frames);
}
