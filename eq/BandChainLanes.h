#pragma once

// The working set of the fused chain pass (BandChain): a run of settled
// direct-form-II stages laid out lane by lane, and the kernels that run it.
// Internal to BandChain.cpp and its kernel sources.
//
// A lane is one stage of one channel: lane L = slot * C + ch, where the slots
// are the stages of the run's bands in chain order and C the run's channel
// count. The run is skewed in time: at step t, slot j filters sample t - j, so
// within one step no lane waits for another; slot j reads what slot j - 1
// wrote at step t - 1 (out[L - C]) and the samples of the block enter in front
// of slot 0 (out[-C .. -1]).
//
// Every lane does exactly what DirectFormII::State::process does for its stage,
// operation by operation:
//   w = ((x - a1 h1) - a2 h2) - d       d alternates sign every sample on a
//   y = (b0 w + b1 h1) + b2 h2          band's first stage and is +0 (which
//                                       subtracts to the identity) on the others
// followed by y * scale, where scale is the tilt's output scale on a tilt's
// stage and 1 (also the identity) elsewhere.
namespace BandChainLanes
{
constexpr int kMaxSlots = 64;
// Two channels of every slot, and room for the lanes that fill the last
// register of a kernel (at most 8 lanes wide).
constexpr int kMaxLanes = 2 * kMaxSlots + 8;
// Room in front of lane 0 for the input frame, a whole register wide.
constexpr int kPad = 8;

struct Run
{
  int numChannels = 0; // C: 1 or 2
  int numSlots = 0;    // S
  int numLanes = 0;    // S * C
  // Lanes up to the kernel's register width: the lanes above numLanes filter
  // nothing (zero coefficients) and their results are never read.
  int numPadded = 0;

  alignas(32) double a1[kMaxLanes];
  alignas(32) double a2[kMaxLanes];
  alignas(32) double b0[kMaxLanes];
  alignas(32) double b1[kMaxLanes];
  alignas(32) double b2[kMaxLanes];
  alignas(32) double scale[kMaxLanes];
  // The offset subtracted at the lane's next sample, and the one after it.
  alignas(32) double offset[kMaxLanes];
  alignas(32) double offsetNext[kMaxLanes];
  alignas(32) double h1[kMaxLanes];
  alignas(32) double h2[kMaxLanes];
  // Each lane's output before the scale at the block's last sample.
  alignas(32) double last[kMaxLanes];
  // out[kPad + L]: what lane L put out at the latest step.
  alignas(32) double out[kPad + kMaxLanes];
};

// The register width, in lanes, of each kernel for C channels.
int widthSse2(int channels);
int widthAvx2(int channels);
int widthAvx512(int channels);

// The steady kernels run this many steps at a time.
constexpr int kSteadySteps = 4;

// Run kSteadySteps * rounds steps from step t0 on, all of them with every lane
// filtering (S - 1 <= t0 and t0 + kSteadySteps * rounds <= frames - 1), on
// channels[0 .. C - 1],
// with numPadded lanes (a multiple of the kernel's width). The lanes' state
// (h1, h2, offsets, out) is where one step at a time would leave it. The
// wider kernels need a processor with AVX2 or AVX-512F; every operation
// rounds as its scalar counterpart does.
void runSteadySse2(Run& run, double* const* channels, int t0, int rounds);
void runSteadyAvx2(Run& run, double* const* channels, int t0, int rounds);
void runSteadyAvx512(Run& run, double* const* channels, int t0, int rounds);

// One step t at the edges of a block of frames, where only the slots j with
// t - j in 0 .. frames - 1 filter; the others keep their state. Keeps each
// lane's output before the scale at its last sample (last).
void runEdgeSse2(Run& run, double* const* channels, int t, int frames);
void runEdgeAvx2(Run& run, double* const* channels, int t, int frames);
void runEdgeAvx512(Run& run, double* const* channels, int t, int frames);
} // namespace BandChainLanes
