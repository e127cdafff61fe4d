#include "platform/Oversampler.h"

#include <algorithm>

Oversampler::Oversampler(Factor factor, int numInputChannels, int numOutputChannels)
    : mFactor(factor), mUpsamplers(static_cast<std::size_t>(std::max(numInputChannels, 0))),
      mDownsamplers(static_cast<std::size_t>(std::max(numOutputChannels, 0))), mUpsampled(mUpsamplers.size()),
      mOversampled(mDownsamplers.size()), mInputPointers(mUpsamplers.size()), mOutputPointers(mDownsamplers.size())
{
  reset(kInitialBlockSize);
}

void Oversampler::setFactor(Factor factor)
{
  if (factor == mFactor)
    return;
  mFactor = factor;
  // What the filters hold belongs to the last time this factor ran; it would come out as a click.
  reset(0);
}

void Oversampler::reset(int blockSize)
{
  if (blockSize > mMaxFrames)
  {
    // Buffers only grow, so that returning to a size already reached never allocates.
    mMaxFrames = blockSize;
    const auto samples = 2 * static_cast<std::size_t>(blockSize);
    for (auto& buffer : mUpsampled)
      buffer.assign(samples, 0.0);
    for (auto& buffer : mOversampled)
      buffer.assign(samples, 0.0);
  }
  for (auto& filter : mUpsamplers)
    filter.reset();
  for (auto& filter : mDownsamplers)
    filter.reset();
}

void Oversampler::processBlock(double** inputs, double** outputs, int nFrames, int numInputChannels,
                               int numOutputChannels, const OversampledBlockFunction& func)
{
  if (nFrames <= 0 || !func)
    return;
  if (mFactor == Factor::kNone)
  {
    func(inputs, outputs, nFrames);
    return;
  }
  const int numInputs = std::clamp(numInputChannels, 0, static_cast<int>(mUpsamplers.size()));
  const int numOutputs = std::clamp(numOutputChannels, 0, static_cast<int>(mDownsamplers.size()));
  for (int offset = 0; offset < nFrames; offset += mMaxFrames)
    processSlice(inputs, outputs, offset, std::min(mMaxFrames, nFrames - offset), numInputs, numOutputs, func);
}

void Oversampler::processSlice(double** inputs, double** outputs, int offset, int nFrames, int numInputs,
                               int numOutputs, const OversampledBlockFunction& func)
{
  const auto samples = 2 * static_cast<std::size_t>(nFrames);
  // A stereo pair runs in the two lanes of one register, with the bits of two single channels.
  std::size_t ch = 0;
  if (numInputs >= 2)
  {
    HalfBandUpsampler::processPair(mUpsamplers[0], mUpsamplers[1], inputs[0] + offset, inputs[1] + offset,
                                   mUpsampled[0].data(), mUpsampled[1].data(), nFrames);
    ch = 2;
  }
  for (; ch < static_cast<std::size_t>(numInputs); ++ch)
    mUpsamplers[ch].process(inputs[ch] + offset, mUpsampled[ch].data(), nFrames);
  // A function that leaves an output channel alone (a mono chain feeding two outputs) then yields silence
  // there rather than whatever an earlier block left behind.
  for (auto& buffer : mOversampled)
    std::fill_n(buffer.begin(), samples, 0.0);

  for (int half = 0; half < 2; ++half)
  {
    const std::size_t start = static_cast<std::size_t>(half) * static_cast<std::size_t>(nFrames);
    for (std::size_t ch = 0; ch < mInputPointers.size(); ++ch)
      mInputPointers[ch] = mUpsampled[ch].data() + start;
    for (std::size_t ch = 0; ch < mOutputPointers.size(); ++ch)
      mOutputPointers[ch] = mOversampled[ch].data() + start;
    func(mInputPointers.data(), mOutputPointers.data(), nFrames);
  }

  ch = 0;
  if (numOutputs >= 2)
  {
    HalfBandDownsampler::processPair(mDownsamplers[0], mDownsamplers[1], mOversampled[0].data(), mOversampled[1].data(),
                                     outputs[0] + offset, outputs[1] + offset, nFrames);
    ch = 2;
  }
  for (; ch < static_cast<std::size_t>(numOutputs); ++ch)
    mDownsamplers[ch].process(mOversampled[ch].data(), outputs[ch] + offset, nFrames);
}
