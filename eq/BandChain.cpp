/*
 * Runs a chain of bands over one block by packing consecutive bands that report a Settled step
 * into one run of biquad lanes and filtering that run in a single time-skewed pass. Any other band
 * first flushes the pending run and then processes on its own at its place in the chain.
 * processBands walks the bands, and fits and add pack each settled band's stages lane by lane into
 * mRun. flush picks a kernel, pads the lanes to its register width, and runs edge steps, then
 * steady rounds, then edge steps again. It then hands history and offsets back to each band's
 * design and empties the run for the next band.
 */
#include "eq/BandChain.h"

#include <algorithm>
#include <cmath>

using BandChainLanes::kMaxSlots;
using BandChainLanes::kPad;
using BandChainLanes::Run;

BandChain::BandChain() : mRun(std::make_unique<Run>()) {}

bool BandChain::hasAvx2()
{
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}

bool BandChain::hasAvx512()
{
  static const bool avx512 = __builtin_cpu_supports("avx512f");
  return avx512;
}

// Avx512 needs both the request and the processor; any setting other than Sse2 falls to Avx2 when
// the processor has it. For example, Avx512 requested on an AVX2-only processor gives Avx2.
BandChain::Kernel BandChain::kernel() const
{
  if (mKernel == Kernel::Avx512 && hasAvx512())
    return Kernel::Avx512;
  if (mKernel != Kernel::Sse2 && hasAvx2())
    return Kernel::Avx2;
  return Kernel::Sse2;
}

void BandChain::process(eqBand* bands, int count, double** channels, int frames)
{
  processBands([bands](int i) -> eqBand& { return bands[i]; }, count, channels, frames);
}

void BandChain::process(eqBand* const* bands, int count, double** channels, int frames)
{
  processBands([bands](int i) -> eqBand& { return *bands[i]; }, count, channels, frames);
}

void BandChain::process(const std::unique_ptr<eqBand>* bands, int count, double** channels, int frames)
{
  processBands([bands](int i) -> eqBand& { return *bands[i]; }, count, channels, frames);
}

template <class At> void BandChain::processBands(At at, int count, double** channels, int frames)
{
  // Reset on every call, so fusedBands counts only this block.
  mNumRunBands = 0;
  mFusedBands = 0;
  Run& run = *mRun;
  run.numSlots = 0;
  run.numChannels = 0;
  for (int i = 0; i < count; ++i)
  {
    eqBand& band = at(i);
    if (!band.isEnabled())
      continue;
    eqBand::SettledBlock block;
    switch (band.startChainBlock(channels, frames, block))
    {
    case eqBand::ChainStep::Skip:
      break;
    case eqBand::ChainStep::Whole:
      // The pending run's output is this band's input, so it must be filtered into the channels
      // before the band reads them.
      flush(channels, frames);
      band.process(channels, frames);
      break;
    case eqBand::ChainStep::Own:
      flush(channels, frames);
      band.finishChainBlock(channels, frames);
      break;
    case eqBand::ChainStep::Settled:
      // An empty run takes any band; otherwise the channel count must match and the slots must
      // stay within kMaxSlots. For example, a run of 60 slots plus a 6-stage band makes 66, so the
      // run is flushed first.
      if (!fits(block))
        flush(channels, frames);
      add(block);
      break;
    }
  }
  // The last run is never left pending past the block.
  flush(channels, frames);
}

bool BandChain::fits(const eqBand::SettledBlock& block) const
{
  const Run& run = *mRun;
  return run.numSlots == 0 ||
         (block.numChannels == run.numChannels && run.numSlots + block.view[0].numStages <= kMaxSlots);
}

void BandChain::add(const eqBand::SettledBlock& block)
{
  Run& run = *mRun;
  const int C = block.numChannels;
  const int stages = block.view[0].numStages;
  // Both channels have as many stages (startChainBlock sees to it).
  mRunBands[mNumRunBands++] = {block, run.numSlots};
  ++mFusedBands;
  run.numChannels = C;
  for (int i = 0; i < stages; ++i)
  {
    const int slot = run.numSlots + i;
    for (int ch = 0; ch < C; ++ch)
    {
      const Dsp::Filter::DirectFormView& v = block.view[ch];
      const Dsp::Biquad& b = v.stages[i];
      // Lanes interleave channels within a slot: with C = 2, slot 3 channel 1 is lane 7.
      const int L = slot * C + ch;
      run.a1[L] = b.m_a1;
      run.a2[L] = b.m_a2;
      run.b0[L] = b.m_b0;
      run.b1[L] = b.m_b1;
      run.b2[L] = b.m_b2;
      run.h1[L] = v.h1[i];
      run.h2[L] = v.h2[i];
      // Only a band's first stage subtracts the alternating offset; +0 on
      // the others subtracts to the identity and never changes sign.
      run.offset[L] = i == 0 ? *v.offset : 0.0;
      run.offsetNext[L] = i == 0 ? -*v.offset : 0.0;
      // Only the band's last stage carries the output scale; earlier stages multiply by the
      // identity.
      run.scale[L] = i == stages - 1 ? block.scale[ch] : 1.0;
    }
  }
  run.numSlots += stages;
  run.numLanes = run.numSlots * C;
}

void BandChain::flush(double** channels, int frames)
{
  Run& r = *mRun;
  if (r.numSlots == 0)
    return;
  const int S = r.numSlots;
  // Slot j filters sample t - j, so the last slot needs S - 1 extra steps. With frames 32 and S 5
  // there are 36 steps, and slot 4 takes sample 31 at step 35.
  const int steps = frames + S - 1;

  const Kernel k = kernel();
  const int width = k == Kernel::Avx512 ? BandChainLanes::widthAvx512(r.numChannels)
                    : k == Kernel::Avx2 ? BandChainLanes::widthAvx2(r.numChannels)
                                        : BandChainLanes::widthSse2(r.numChannels);
  const auto edge = k == Kernel::Avx512 ? BandChainLanes::runEdgeAvx512
                    : k == Kernel::Avx2 ? BandChainLanes::runEdgeAvx2
                                        : BandChainLanes::runEdgeSse2;
  // The lanes up to a whole register filter nothing.
  r.numPadded = (r.numLanes + width - 1) / width * width;
  for (int L = r.numLanes; L < r.numPadded; ++L)
  {
    r.a1[L] = r.a2[L] = r.b0[L] = r.b1[L] = r.b2[L] = 0.0;
    r.h1[L] = r.h2[L] = r.offset[L] = r.offsetNext[L] = r.out[kPad + L] = 0.0;
    r.scale[L] = 1.0;
  }

  // Every slot filters from step S - 1 on; slot 0 has its last sample at
  // step frames - 1, which the edge steps take (they keep each band's last
  // output for the check below).
  int t = 0;
  for (; t < std::min(S - 1, steps); ++t)
    edge(r, channels, t, frames);
  // Steady rounds must end by step frames - 1. With frames 32 and S 5, t is 4, giving (31 - 4) / 4
  // = 6 rounds up to t = 28, and steps 28 to 35 run as edge steps.
  const int rounds = std::max(0, frames - 1 - t) / BandChainLanes::kSteadySteps;
  if (rounds > 0)
  {
    if (k == Kernel::Avx512)
      BandChainLanes::runSteadyAvx512(r, channels, t, rounds);
    else if (k == Kernel::Avx2)
      BandChainLanes::runSteadyAvx2(r, channels, t, rounds);
    else
      BandChainLanes::runSteadySse2(r, channels, t, rounds);
    t += BandChainLanes::kSteadySteps * rounds;
  }
  for (; t < steps; ++t)
    edge(r, channels, t, frames);

  // Hand the state back to the designs, then what processChannel does after
  // a block: a non-finite last sample clears the band's history.
  const int C = r.numChannels;
  for (int b = 0; b < mNumRunBands; ++b)
  {
    const RunBand& band = mRunBands[b];
    const int stages = band.block.view[0].numStages;
    for (int c = 0; c < C; ++c)
    {
      const Dsp::Filter::DirectFormView& v = band.block.view[c];
      for (int i = 0; i < stages; ++i)
      {
        const int L = (band.firstSlot + i) * C + c;
        v.h1[i] = r.h1[L];
        v.h2[i] = r.h2[L];
        if (i == 0)
          *v.offset = r.offset[L];
      }
      // Reads the band's final stage at the block's last sample, recorded by the edge steps before
      // the scale.
      if (!std::isfinite(r.last[(band.firstSlot + stages - 1) * C + c]))
        band.block.design[c]->clearState();
    }
  }
  // An emptied run lets the next fits accept any band.
  mNumRunBands = 0;
  r.numSlots = 0;
  r.numLanes = 0;
  r.numChannels = 0;
}
