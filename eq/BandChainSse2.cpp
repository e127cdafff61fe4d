// The steady part of the chain pass with SSE2, the x86-64 baseline.
#include "eq/BandChainSteady.h"

void BandChainLanes::runSteadySse2(Run& run, double* const* channels, int t0, int pairs)
{
  if (run.numChannels == 2)
    runSteady<Sse2, 2>(run, channels, t0, pairs);
  else
    runSteady<Sse2, 1>(run, channels, t0, pairs);
}
