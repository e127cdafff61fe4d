// The steady part of the chain pass with SSE2, the x86-64 baseline.
#include "eq/BandChainSteady.h"

int BandChainLanes::widthSse2(int) { return 2; }

void BandChainLanes::runSteadySse2(Run& run, double* const* channels, int t0, int rounds)
{
  if (run.numChannels == 2)
    runSteadySteps<Sse2Stereo>(run, channels, t0, rounds);
  else
    runSteadySteps<Sse2Mono>(run, channels, t0, rounds);
}

void BandChainLanes::runEdgeSse2(Run& run, double* const* channels, int t, int frames)
{
  if (run.numChannels == 2)
    runEdgeStep<Sse2Stereo>(run, channels, t, frames);
  else
    runEdgeStep<Sse2Mono>(run, channels, t, frames);
}
