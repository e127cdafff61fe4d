#include "platform/ScopedNoDenormals.h"
#include "plugin/QuilloTarvel.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace
{
// exp(d * this) turns a difference of d dB into a linear factor: ln(10) / 20.
constexpr double kDbToLinear = 0.1151292546497;
// The loudness difference that constant loudness makes up, at most, either way.
constexpr double kMaxLoudnessCorrection = 12.0;
// Above this host rate the chain runs at the host rate.
constexpr int kMaxOversampledRate = 48000;
// The oversampler's filters are reset for this block size before its final size (the factor switches).
constexpr int kOversamplerSwitchBlockSize = 512;
// Logic's host code wants a tail as long as the framework can report.
constexpr int kLogicTailSamples = 0xFFFFFF;
} // namespace

void QuilloTarvel::ProcessBlock(double** inputs, double** outputs, int nFrames)
{
  // Near-silence makes denormal numbers in the filters, the meters and above all the single-precision spectra,
  // each operation on one taking a microcode assist on x86: the whole block flushes them to zero, and the host
  // gets its own floating-point mode back when the block ends.
  const ScopedNoDenormals noDenormals;

  // A change from another thread holds the gate: this block passes through and waits for nothing.
  if (!mBlockGate.tryEnter())
  {
    PassThroughDelayed(outputs, nFrames);
    return;
  }
  const BlockGate::Entered entered(mBlockGate);
  const int nc = NOutChansConnected();
  if (nc == 0 || mStreamBlockSize.load(std::memory_order_relaxed) == 0 ||
      mStreamSampleRate.load(std::memory_order_relaxed) <= 0 || nFrames < 0)
    return;

  if (nc != mStreamChannels.load(std::memory_order_relaxed))
  {
    mStreamChannels.store(nc, std::memory_order_relaxed);
    for (auto& band : mBands)
      band->setNumChannels(nc);
    ApplyStreamSettings();
  }

  // The rate is compared in whole hertz, as it is stored and used: a host rate with a fraction (44100.5)
  // would otherwise re-prepare every band, reset the oversampler and report the latency anew in every block,
  // so that the bands never reached their settings and learning never settled.
  if (GetBlockSize() != mStreamBlockSize.load(std::memory_order_relaxed) ||
      static_cast<std::int32_t>(GetSampleRate()) != mStreamSampleRate.load(std::memory_order_relaxed))
  {
    ApplyStreamSettings();
    SetLatency(0);
  }

  const int channels = mStreamChannels.load(std::memory_order_relaxed);
  // The block's frames in the analysis's ring are claimed before they are written (see CopyMeans).
  const std::int64_t meansWritten = mMeansWritten.load(std::memory_order_relaxed);
  mMeansClaimed.store(meansWritten + nFrames, std::memory_order_relaxed);
  AppendToHistory(mInputHistory, mInputHistoryPos, mInputMeans.get(), inputs, nFrames, channels);

  if (mLearnHarmonics.load())
    RunHarmonicPhase(inputs, nFrames);
  if (!mLearnHarmonics.load() && mLearnBalance.load())
    RunBalancePhase(inputs, nFrames);

  // Only a host that changed the stream without a reset leaves the preparation to a block.
  if (mReinitPending.load(std::memory_order_relaxed))
    PrepareWorkingRate();

  double inputLoudness = -INFINITY;
  if (mConstantLoudness.load(std::memory_order_relaxed))
  {
    // process has just read the short-term loudness; a second read would sum the meter's 3 s window again,
    // which at 384 kHz costs milliseconds, whatever the block's length.
    mInputMeter.process(inputs, nFrames);
    inputLoudness = mInputMeter.getLastLoudness();
  }

  RefreshLearnedGains();

  mOversampler.processBlock(inputs, outputs, nFrames, channels, 2, mOversampledBlock);

  AppendToHistory(mOutputHistory, mOutputHistoryPos, mOutputMeans.get(), outputs, nFrames, channels);
  mMeansWritten.store(meansWritten + nFrames, std::memory_order_release);

  mSamplesSinceSpectrum += nFrames;
  if (mSamplesSinceSpectrum >= kSpectrumInterval)
    UpdateSpectra();

  if (mConstantLoudness.load(std::memory_order_relaxed))
  {
    mOutputMeter.process(outputs, nFrames);
    const double outputLoudness = mOutputMeter.getLastLoudness();
    const double d = std::clamp(inputLoudness - outputLoudness, -kMaxLoudnessCorrection, kMaxLoudnessCorrection);
    // Both silent (minus infinity on both sides) leaves nothing to match: the output keeps its level.
    const double g = std::isnan(d) ? 1.0 : std::exp(d * kDbToLinear);
    for (int ch = 0; ch < channels; ++ch)
      for (int i = 0; i < nFrames; ++i)
        outputs[ch][i] *= g;
  }
}

void QuilloTarvel::ProcessOversampledBlock(double** inputs, double** outputs, int nFrames)
{
  // Every enabled band in index order; settled runs of bands share one pass.
  mBandChain.process(mBands.data(), kNumBands, inputs, nFrames);
  const int channels = mStreamChannels.load(std::memory_order_relaxed);
  for (int ch = 0; ch < channels; ++ch)
    if (outputs[ch] != inputs[ch])
      std::copy_n(inputs[ch], nFrames, outputs[ch]);
}

void QuilloTarvel::PrepareWorkingRate()
{
  if (mOversampler.factor() != Oversampler::Factor::kNone)
  {
    mOversampler.setFactor(Oversampler::Factor::kNone);
    mOversampler.reset(kOversamplerSwitchBlockSize);
  }
  SetLatency(0);
  int multiplier = 1;
  if (mStreamSampleRate.load(std::memory_order_relaxed) <= kMaxOversampledRate)
  {
    if (mOversampler.factor() != Oversampler::Factor::k2x)
    {
      mOversampler.setFactor(Oversampler::Factor::k2x);
      mOversampler.reset(kOversamplerSwitchBlockSize);
    }
    SetLatency(kOversampledLatency);
    multiplier = 2;
  }
  mOversampler.reset(GetBlockSize());
  // Rebuilds every band's designs (allocates): at the host's reset, or in a block only after a stream change
  // that came without one.
  const int workingRate = mStreamSampleRate.load(std::memory_order_relaxed) * multiplier;
  for (auto& band : mBands)
    band->prepare(workingRate);
  mReinitPending.store(false, std::memory_order_relaxed);
}

void QuilloTarvel::ApplyStreamSettings()
{
  // From the host's reset (no block runs) everything is prepared here, so that the first block after it costs
  // what any block costs: the connected channels, the meters, the oversampler and every band at the working
  // rate. A block that meets changed settings without a reset prepares the chain itself.
  const bool atReset = !mBlockGate.blockRunning();
  // A change between blocks from another thread (a state read from the editor's user preset) prepares the same
  // bands, oversampler and meters: the reset waits for it, so that the two never overlap.
  std::optional<BlockGate::Held> betweenBlocks;
  if (atReset)
    betweenBlocks.emplace(mBlockGate);
  bool channelsChanged = false;
  if (atReset)
  {
    ChooseAnalysisMode();
    const int nc = NOutChansConnected();
    if (nc > 0 && nc != mStreamChannels.load(std::memory_order_relaxed))
    {
      mStreamChannels.store(nc, std::memory_order_relaxed);
      for (auto& band : mBands)
        band->setNumChannels(nc);
      channelsChanged = true;
    }
  }

  const double rate = GetSampleRate();
  const int blockSize = GetBlockSize();
  // The first stream settings always prepare the learner, the meters and the countdown, even when they
  // match the values the object was built with: before them the meters have no measuring state.
  if (!channelsChanged && mStreamPrepared.load(std::memory_order_relaxed) &&
      static_cast<std::int32_t>(rate) == mStreamSampleRate.load(std::memory_order_relaxed) &&
      blockSize == mStreamBlockSize.load(std::memory_order_relaxed) &&
      NInChansConnected() == mStreamChannels.load(std::memory_order_relaxed))
  {
    if (atReset && mReinitPending.load(std::memory_order_relaxed))
      PrepareWorkingRate();
    return;
  }
  // The framework refuses a block size of 0; should one come, nothing is divided by it.
  if (blockSize <= 0)
    return;

  const auto r = static_cast<std::int32_t>(rate);
  mStreamSampleRate.store(r, std::memory_order_relaxed);
  mStreamBlockSize.store(blockSize, std::memory_order_relaxed);
  mSettleCountdown.store((r * 5) / blockSize, std::memory_order_relaxed);

  const std::int32_t channels = mStreamChannels.load(std::memory_order_relaxed);
  mLearner->setSampleRate(r);
  mLearner->setNumChannels(channels);

  for (AutoGainLUFSShortTerm* meter : {&mInputMeter, &mOutputMeter})
  {
    meter->prepare(r);
    meter->setGate(-120.0);
    meter->setNumChannels(channels);
    meter->setDualMono(false);
    meter->resetGain();
    // Sized here for the widest block, so that switching "Constant loudness" on mid-stream allocates nothing
    // in the block.
    meter->reserveBlock(blockSize, 2);
  }

  mReinitPending.store(true, std::memory_order_relaxed);
  mStreamPrepared.store(true, std::memory_order_relaxed);

  if (GetHost() == kHostLogic)
    SetTailSize(kLogicTailSamples);

  if (atReset)
    PrepareWorkingRate();
}

void QuilloTarvel::AppendToHistory(std::vector<double>& history, std::int32_t& pos, std::atomic<double>* means,
                                   double* const* channels, int nFrames, int nChannels)
{
  if (nChannels <= 0)
    return;
  // Only the last kHistoryLength frames of a longer block stay (and only those are ever analysed).
  const int first = std::max(0, nFrames - kHistoryLength);
  const std::int64_t frame = mMeansWritten.load(std::memory_order_relaxed);
  for (int i = first; i < nFrames; ++i)
  {
    double sum = 0.0;
    for (int ch = 0; ch < nChannels; ++ch)
      sum += channels[ch][i];
    const double mean = sum / nChannels;
    history[static_cast<std::size_t>(pos)] = mean;
    if (++pos == kHistoryLength)
      pos = 0;
    // A release store (a plain store on x86): whoever reads this value also sees the claim made before it.
    means[(frame + i) & (kMeansRingLength - 1)].store(mean, std::memory_order_release);
  }
}
