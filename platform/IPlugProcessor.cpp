#include "platform/IPlugProcessor.h"

#include <algorithm>
#include <cmath>

IPlugProcessor::IPlugProcessor(const Config& config) : mIOConfigs(ParseChannelIOStr(config.channelIOStr))
{
  const IOConfig* widest = nullptr;
  for (const IOConfig& io : mIOConfigs)
  {
    mMaxInputs = std::max(mMaxInputs, io.GetTotalNChannels(kInput));
    mMaxOutputs = std::max(mMaxOutputs, io.GetTotalNChannels(kOutput));
    if (widest == nullptr || io.NChansOnBus(kOutput, 0) > widest->NChansOnBus(kOutput, 0))
      widest = &io;
  }
  // Until the host says otherwise every channel of the widest configuration counts as connected.
  if (widest != nullptr)
  {
    mInputsConnected.store(widest->NChansOnBus(kInput, 0), std::memory_order_relaxed);
    mOutputsConnected.store(widest->NChansOnBus(kOutput, 0), std::memory_order_relaxed);
  }
  mLatency.store(config.latency, std::memory_order_relaxed);
  mInputPointers.assign(static_cast<std::size_t>(mMaxInputs), nullptr);
  mOutputPointers.assign(static_cast<std::size_t>(mMaxOutputs), nullptr);
  SetBlockSize(kDefaultBlockSize);
}

void IPlugProcessor::ProcessBlock(double** inputs, double** outputs, int nFrames)
{
  const int nIn = NInChansConnected();
  for (int ch = 0; ch < NOutChansConnected(); ++ch)
  {
    if (ch < nIn)
      std::copy_n(inputs[ch], nFrames, outputs[ch]);
    else
      std::fill_n(outputs[ch], nFrames, 0.0);
  }
}

bool IPlugProcessor::SetChannelConnections(int nInputs, int nOutputs)
{
  for (const IOConfig& io : mIOConfigs)
    if (io.NChansOnBus(kInput, 0) == nInputs && io.NChansOnBus(kOutput, 0) == nOutputs)
    {
      mInputsConnected.store(nInputs, std::memory_order_relaxed);
      mOutputsConnected.store(nOutputs, std::memory_order_relaxed);
      return true;
    }
  return false;
}

bool IPlugProcessor::SetSampleRate(double sampleRate)
{
  if (!std::isfinite(sampleRate) || sampleRate <= 0.0)
    return false;
  if (sampleRate != GetSampleRate())
  {
    mSampleRate.store(sampleRate, std::memory_order_relaxed);
    mResetPending.store(true, std::memory_order_relaxed);
  }
  return true;
}

bool IPlugProcessor::SetBlockSize(int blockSize)
{
  if (blockSize <= 0)
    return false;
  if (blockSize != GetBlockSize())
    mResetPending.store(true, std::memory_order_relaxed);
  mBlockSize.store(blockSize, std::memory_order_relaxed);
  const auto frames = static_cast<std::size_t>(blockSize);
  mInputBuffers.assign(static_cast<std::size_t>(mMaxInputs), std::vector<double>(frames, 0.0));
  mOutputBuffers.assign(static_cast<std::size_t>(mMaxOutputs), std::vector<double>(frames, 0.0));
  for (std::size_t ch = 0; ch < mInputBuffers.size(); ++ch)
    mInputPointers[ch] = mInputBuffers[ch].data();
  for (std::size_t ch = 0; ch < mOutputBuffers.size(); ++ch)
    mOutputPointers[ch] = mOutputBuffers[ch].data();
  return true;
}

void IPlugProcessor::Reset()
{
  mResetPending.store(false, std::memory_order_relaxed);
  ApplyStreamSettings();
}

void IPlugProcessor::ProcessBuffers(const float* const* inputs, float* const* outputs, int nFrames)
{
  processSamples(inputs, outputs, nFrames);
}

void IPlugProcessor::ProcessBuffers(const double* const* inputs, double* const* outputs, int nFrames)
{
  processSamples(inputs, outputs, nFrames);
}

template <typename T> void IPlugProcessor::processSamples(const T* const* inputs, T* const* outputs, int nFrames)
{
  if (nFrames <= 0)
    return;
  if (GetBypassed())
  {
    bypass(inputs, outputs, nFrames);
    return;
  }
  if (mResetPending.load(std::memory_order_relaxed))
    Reset();
  // Pieces of at most the block size keep the working buffers at the size set-up gave them.
  const int blockSize = GetBlockSize();
  for (int offset = 0; offset < nFrames; offset += blockSize)
    processPiece(inputs, outputs, offset, std::min(blockSize, nFrames - offset));
}

template <typename T>
void IPlugProcessor::processPiece(const T* const* inputs, T* const* outputs, int offset, int nFrames)
{
  const int nIn = NInChansConnected();
  const int nOut = NOutChansConnected();
  const auto frames = static_cast<std::size_t>(nFrames);
  // Every input is copied before any output is written, so that a host may hand the same memory for both.
  for (int ch = 0; ch < mMaxInputs; ++ch)
  {
    // Pointers are handed out afresh each time: a plug-in that moved one cannot send the next block astray.
    double* buffer = mInputPointers[static_cast<std::size_t>(ch)] = mInputBuffers[static_cast<std::size_t>(ch)].data();
    const T* source = inputs != nullptr && ch < nIn ? inputs[ch] : nullptr;
    if (source != nullptr)
      std::copy_n(source + offset, frames, buffer);
    else
      std::fill_n(buffer, frames, 0.0); // the plug-in may have filtered this buffer in place last time
  }
  for (std::size_t ch = 0; ch < mOutputBuffers.size(); ++ch)
    mOutputPointers[ch] = mOutputBuffers[ch].data();
  ProcessBlock(mInputPointers.data(), mOutputPointers.data(), nFrames);
  for (int ch = 0; ch < nOut && ch < mMaxOutputs; ++ch)
  {
    T* dest = outputs != nullptr ? outputs[ch] : nullptr;
    if (dest == nullptr)
      continue;
    const double* result = mOutputPointers[static_cast<std::size_t>(ch)];
    for (std::size_t i = 0; i < frames; ++i)
      dest[static_cast<std::size_t>(offset) + i] = static_cast<T>(result[i]);
  }
}

template <typename T> void IPlugProcessor::bypass(const T* const* inputs, T* const* outputs, int nFrames)
{
  const int nIn = NInChansConnected();
  for (int ch = 0; ch < NOutChansConnected(); ++ch)
  {
    T* dest = outputs != nullptr ? outputs[ch] : nullptr;
    if (dest == nullptr)
      continue;
    const T* source = inputs != nullptr && ch < nIn ? inputs[ch] : nullptr;
    if (source == nullptr)
      std::fill_n(dest, nFrames, T(0));
    else if (source != dest)
      std::copy_n(source, nFrames, dest);
  }
}
