// The steady part of the chain pass with AVX2 (built with -mavx2 and without
// FMA: every product is rounded before its sum, as in the scalar filters).
#include "eq/BandChainSteady.h"

#include <immintrin.h>

namespace
{
// Four lanes per operation: two slots of two channels.
struct Avx2
{
  using T = __m256d;
  static constexpr int W = 4;
  static T load(const double* p) { return _mm256_loadu_pd(p); }
  static void store(double* p, T v) { _mm256_storeu_pd(p, v); }
  static T add(T a, T b) { return _mm256_add_pd(a, b); }
  static T sub(T a, T b) { return _mm256_sub_pd(a, b); }
  static T mul(T a, T b) { return _mm256_mul_pd(a, b); }
  template <int C> static T input(const double* p)
  {
    static_assert(C == 2, "four lanes of two channels");
    // Two halves, each forwarded whole from one store of the step before.
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p)), _mm_loadu_pd(p + 2), 1);
  }
};
} // namespace

void BandChainLanes::runSteadyAvx2(Run& run, double* const* channels, int t0, int pairs)
{
  if (run.numChannels == 2)
    runSteady<Avx2, 2>(run, channels, t0, pairs);
  else
    runSteady<Sse2, 1>(run, channels, t0, pairs);
}
