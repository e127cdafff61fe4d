#pragma once

#include "platform/HalfBandFilter.h"

#include <functional>
#include <vector>

// The block function an oversampler runs at the working rate: per-channel arrays of 64-bit samples for input
// and output and the number of frames to process. It may change its inputs in place.
using OversampledBlockFunction = std::function<void(double** inputs, double** outputs, int nFrames)>;

// Runs a block function at the host rate or at twice the host rate, in block mode (the function receives
// whole blocks, not single samples).
//
//   Oversampler oversampler(Oversampler::Factor::kNone, 4, 2);  // filters for 4 inputs and 2 outputs
//   oversampler.setFactor(Oversampler::Factor::k2x);           // rateMultiplier() is now 2
//   oversampler.reset(blockSize);
//   oversampler.processBlock(inputs, outputs, n, 2, 2, function);
//
// Factor none: the function is called once with the caller's own buffers and n frames. Factor 2x: the inputs
// are up-sampled into the oversampler's own buffers (2·n frames a channel) and the function is called twice,
// each time with n frames of that signal, first the earlier half, then the later half; the outputs it writes
// into the oversampler's own buffers (cleared before the first call) are down-sampled into the caller's
// outputs. Up and down together delay a low tone by 4.96 host samples, passband flat to 0.455 × the host rate
// and images and aliases from 0.545 × the host rate down by at least 141 dB (see HalfBandFilter.h).
//
// The filter state runs on from block to block; reset clears it. Audio thread only. Construction and a reset
// to a block size above the largest so far allocate; setFactor, reset to a size already reached and
// processBlock do not.
class Oversampler
{
public:
  enum class Factor
  {
    kNone = 0, // host rate, rate multiplier 1
    k2x = 1,   // twice the host rate, rate multiplier 2
  };

  // Buffers are sized for blocks of this many frames until a reset asks for more.
  static constexpr int kInitialBlockSize = 512;

  Oversampler(Factor factor, int numInputChannels, int numOutputChannels);

  // A change of factor clears the filter state.
  void setFactor(Factor factor);
  Factor factor() const { return mFactor; }
  // 2 to the power of the factor: the working rate over the host rate.
  int rateMultiplier() const { return 1 << static_cast<int>(mFactor); }

  // Prepares for host blocks of up to blockSize frames and clears the filter state. A size of 0 or less keeps
  // the buffers as they are.
  void reset(int blockSize);

  // Processes nFrames frames through func (see above). numInputChannels and numOutputChannels are limited to
  // the counts given at construction; the first numInputChannels inputs are read and the first
  // numOutputChannels outputs written. inputs and outputs may be the same buffers. At 2x, a block longer than
  // the buffers (the largest block size reset so far, at least kInitialBlockSize) is processed in slices of
  // that size, each with its own two calls. A block of 0 frames or an empty func changes nothing.
  void processBlock(double** inputs, double** outputs, int nFrames, int numInputChannels, int numOutputChannels,
                    const OversampledBlockFunction& func);

private:
  // One slice of at most mMaxFrames host frames at 2x, starting offset frames into the caller's buffers.
  void processSlice(double** inputs, double** outputs, int offset, int nFrames, int numInputs, int numOutputs,
                    const OversampledBlockFunction& func);

  Factor mFactor;
  int mMaxFrames = 0; // host frames the buffers hold at 2x
  std::vector<HalfBandUpsampler> mUpsamplers;
  std::vector<HalfBandDownsampler> mDownsamplers;
  std::vector<std::vector<double>> mUpsampled;   // one per input channel, 2·mMaxFrames
  std::vector<std::vector<double>> mOversampled; // one per output channel, 2·mMaxFrames
  std::vector<double*> mInputPointers;           // what the block function receives
  std::vector<double*> mOutputPointers;
};
