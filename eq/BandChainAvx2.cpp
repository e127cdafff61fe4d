// The steady part of the chain pass with AVX2 (built with -mavx2 and without
// FMA: every product is rounded before its sum, as in the scalar filters).
#include "eq/BandChainSteady.h"

#include <immintrin.h>

namespace
{
// Four lanes per operation.
struct Avx2
{
  using T = __m256d;
  static constexpr int W = 4;
  static T load(const double* p) { return _mm256_loadu_pd(p); }
  static void store(double* p, T v) { _mm256_storeu_pd(p, v); }
  static T add(T a, T b) { return _mm256_add_pd(a, b); }
  static T sub(T a, T b) { return _mm256_sub_pd(a, b); }
  static T mul(T a, T b) { return _mm256_mul_pd(a, b); }
};

// Two channels, two slots per register: the upper slot takes the lower one's
// output, the lower slot the upper slot of the group below.
struct Avx2Stereo
{
  using V = Avx2;
  static constexpr int C = 2;
  static __m256d entering(double* const* channels, int t)
  {
    return _mm256_set_pd(channels[1][t], channels[0][t], 0.0, 0.0);
  }
  static __m256d shiftIn(__m256d below, __m256d own) { return _mm256_permute2f128_pd(below, own, 0x21); }
};

// One channel, four slots per register.
struct Avx2Mono
{
  using V = Avx2;
  static constexpr int C = 1;
  static __m256d entering(double* const* channels, int t) { return _mm256_set_pd(channels[0][t], 0.0, 0.0, 0.0); }
  static __m256d shiftIn(__m256d below, __m256d own)
  {
    // (below 2, below 3, own 0, own 1), then (below 3, own 0, own 1, own 2)
    const __m256d across = _mm256_permute2f128_pd(below, own, 0x21);
    return _mm256_shuffle_pd(across, own, 0x5);
  }
};
} // namespace

int BandChainLanes::widthAvx2(int) { return 4; }

void BandChainLanes::runSteadyAvx2(Run& run, double* const* channels, int t0, int rounds)
{
  if (run.numChannels == 2)
    runSteadySteps<Avx2Stereo>(run, channels, t0, rounds);
  else
    runSteadySteps<Avx2Mono>(run, channels, t0, rounds);
}

void BandChainLanes::runEdgeAvx2(Run& run, double* const* channels, int t, int frames)
{
  if (run.numChannels == 2)
    runEdgeStep<Avx2Stereo>(run, channels, t, frames);
  else
    runEdgeStep<Avx2Mono>(run, channels, t, frames);
}
