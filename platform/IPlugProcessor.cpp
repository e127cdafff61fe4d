#include "platform/IPlugProcessor.h"

#include <algorithm>
#include <bit>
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
  mMaxLatency = std::max({config.maxLatency, config.latency, 0});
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
  // A power of two, so that positions wrap with a mask.
  mDryLength = std::bit_ceil(frames + static_cast<std::size_t>(mMaxLatency));
  mDryRing.assign(static_cast<std::size_t>(mMaxInputs) * mDryLength, 0.0);
  mDryWritten = 0;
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
  // Pieces of at most the block size keep the working buffers and the dry delay at the size set-up gave them.
  const int blockSize = GetBlockSize();
  if (GetBypassed())
  {
    for (int offset = 0; offset < nFrames; offset += blockSize)
      bypassPiece(inputs, outputs, offset, std::min(blockSize, nFrames - offset));
    return;
  }
  if (mResetPending.load(std::memory_order_relaxed))
    Reset();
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
    // Before ProcessBlock, which may filter its inputs in place.
    writeDry(ch, buffer, nFrames);
  }
  advanceDry(nFrames);
  for (std::size_t ch = 0; ch < mOutputBuffers.size(); ++ch)
    mOutputPointers[ch] = mOutputBuffers[ch].data();
  mPieceFrames = nFrames;
  ProcessBlock(mInputPointers.data(), mOutputPointers.data(), nFrames);
  mPieceFrames = 0;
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

template <typename T>
void IPlugProcessor::bypassPiece(const T* const* inputs, T* const* outputs, int offset, int nFrames)
{
  const int nIn = NInChansConnected();
  // The whole piece goes into the dry delay before any output is written: input and output may be the same
  // memory.
  for (int ch = 0; ch < mMaxInputs; ++ch)
  {
    const T* source = inputs != nullptr && ch < nIn ? inputs[ch] : nullptr;
    writeDry(ch, source != nullptr ? source + offset : nullptr, nFrames);
  }
  advanceDry(nFrames);
  const int latency = dryLatency();
  for (int ch = 0; ch < NOutChansConnected(); ++ch)
  {
    T* dest = outputs != nullptr ? outputs[ch] : nullptr;
    if (dest == nullptr)
      continue;
    if (ch < nIn)
      readDry(ch, dest + offset, nFrames, latency);
    else
      std::fill_n(dest + offset, nFrames, T(0));
  }
}

void IPlugProcessor::PassThroughDelayed(double** outputs, int nFrames) const
{
  // Only the piece ProcessBlock runs is in the dry delay as its newest frames.
  nFrames = std::min(nFrames, mPieceFrames);
  const int nIn = NInChansConnected();
  const int latency = dryLatency();
  for (int ch = 0; ch < NOutChansConnected() && ch < mMaxOutputs; ++ch)
  {
    if (ch < nIn)
      readDry(ch, outputs[ch], nFrames, latency);
    else
      std::fill_n(outputs[ch], nFrames, 0.0);
  }
}

template <typename T> void IPlugProcessor::writeDry(int ch, const T* source, int nFrames)
{
  double* ring = mDryRing.data() + static_cast<std::size_t>(ch) * mDryLength;
  const std::size_t mask = mDryLength - 1;
  for (int i = 0; i < nFrames; ++i)
    ring[(mDryWritten + static_cast<std::size_t>(i)) & mask] = source != nullptr ? static_cast<double>(source[i]) : 0.0;
}

void IPlugProcessor::advanceDry(int nFrames) { mDryWritten += static_cast<std::size_t>(nFrames); }

template <typename T> void IPlugProcessor::readDry(int ch, T* dest, int nFrames, int latency) const
{
  const double* ring = mDryRing.data() + static_cast<std::size_t>(ch) * mDryLength;
  const std::size_t mask = mDryLength - 1;
  // Frame i of the newest nFrames is at mDryWritten - nFrames + i; its delayed sample latency frames before.
  // The ring holds the block size plus the largest latency, so nothing read here has been overwritten yet.
  const std::size_t first = mDryWritten - static_cast<std::size_t>(nFrames) - static_cast<std::size_t>(latency);
  for (int i = 0; i < nFrames; ++i)
    dest[i] = static_cast<T>(ring[(first + static_cast<std::size_t>(i)) & mask]);
}

int IPlugProcessor::dryLatency() const { return std::clamp(GetLatency(), 0, mMaxLatency); }
