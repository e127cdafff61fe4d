#pragma once

#include "eq/BandChainLanes.h"
#include "eq/eqBand.h"

#include <memory>

// BandChain: runs a chain of bands over one block, in index order, with the
// meaning of
//
//   for (int i = 0; i < count; ++i)
//     if (bands[i].isEnabled())
//       bands[i].process(channels, frames);
//
// and the same output bits, faster: the plug-in's pass over its 36 bands in
// its oversampled block function becomes one call,
//
//   mBandChain.process(mBands, 36, inputs, frames);
//
// with mBands the band array (or array of owning pointers). Consecutive bands that filter the block
// through settled designs only (no glide, no solo, no dynamic mode, no
// saturation, both channels or the one channel unrouted; bypassed or
// disabled bands drop out) run together: every stage of every such band, both
// channels in the lanes of one register, one sample at a time along the
// chain. Each band keeps its own operation order and its alternating
// anti-denormal offset, so the result is the one its own process gives. Any
// other band runs its own process at its place in the order, and the run
// before it is finished first.
//
// The pass uses AVX2 where the processor has it, SSE2 otherwise, and AVX-512F
// when asked to (setKernel): on many processors 512-bit instructions lower
// the clock of the whole core, the host's other work with it, and measured
// here they gain nothing steady over AVX2. All kernels round every operation
// as the scalar filters do (no fused multiply-add).
//
// Threads: audio thread only, like eqBand::process. Real time: nothing
// allocates or locks; the working set lives in the object (about 20 kB), so
// keep one per chain rather than on the stack.
class BandChain
{
public:
  enum class Kernel
  {
    Automatic, // AVX2 where the processor has it, else SSE2
    Sse2,
    Avx2,   // where the processor has it, else SSE2
    Avx512, // AVX-512F where the processor has it, else as Avx2
  };

  BandChain();
  BandChain(const BandChain&) = delete;
  BandChain& operator=(const BandChain&) = delete;

  // The chain is bands[0 .. count - 1] (an array of bands, of band pointers
  // or of owning pointers; each band once); channels holds as many channel pointers as the
  // bands' channel count (two in the plug-in), frames the block length.
  void process(eqBand* bands, int count, double** channels, int frames);
  void process(eqBand* const* bands, int count, double** channels, int frames);
  void process(const std::unique_ptr<eqBand>* bands, int count, double** channels, int frames);

  // For tests and benchmarks: which instructions the pass uses.
  void setKernel(Kernel kernel) { mKernel = kernel; }
  // Whether this processor has the instructions of the wider kernels.
  static bool hasAvx2();
  static bool hasAvx512();
  // The kernel the pass runs on this processor with the kernel set.
  Kernel kernel() const;
  // How many bands the last process ran in the fused pass.
  int fusedBands() const { return mFusedBands; }

private:
  // The bands of the run: where their lanes are and what to hand back.
  struct RunBand
  {
    eqBand::SettledBlock block;
    int firstSlot;
  };

  template <class At> void processBands(At at, int count, double** channels, int frames);
  bool fits(const eqBand::SettledBlock& block) const;
  void add(const eqBand::SettledBlock& block);
  // Runs the pending bands over the block and hands their state back.
  void flush(double** channels, int frames);

  Kernel mKernel = Kernel::Automatic;
  int mFusedBands = 0;
  int mNumRunBands = 0;
  RunBand mRunBands[BandChainLanes::kMaxSlots];
  std::unique_ptr<BandChainLanes::Run> mRun;
};
