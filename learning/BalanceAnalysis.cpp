// The balance learner's worker: normalisation, spectrum analysis and the six band measurements.
#include "learning/BalanceAnalysis.h"

#include "learning/BalanceLearner.h"
#include "platform/FFT.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <numbers>

namespace
{
// The band measurements copy and filter the recording this many frames at a time.
constexpr std::size_t kPieceFrames = 1 << 16;
// A band more than this far below the start band keeps 0 dB: too little of it to correct.
constexpr double kReferenceWindowLU = 10.0;
// The high-pass goes on at the first bin within 15 dB of the peak.
constexpr double kHighPassBelowPeakDb = 15.0;
// Dominant frequencies up to this need no high-pass.
constexpr double kNoHighPassUpToHz = 100.0;
} // namespace

namespace BalanceAnalysis
{
int32_t spectrumSize(int32_t sampleRate)
{
  if (sampleRate <= 48000)
    return 4096;
  if (sampleRate <= 96000)
    return 8192;
  return 16384;
}

int32_t binWidth(int32_t sampleRate) { return sampleRate / spectrumSize(sampleRate); }

int startBand(double dominantFrequency, const std::array<double, 6>& centres, int usableBands)
{
  int best = 0;
  for (int band = 1; band < std::min(usableBands, 6); ++band)
    if (std::fabs(centres[static_cast<std::size_t>(band)] - dominantFrequency) <
        std::fabs(centres[static_cast<std::size_t>(best)] - dominantFrequency))
      best = band;
  return best;
}

double correctionGain(double target, double level, bool isStartBand, double referenceLevel, double maxCorrection)
{
  const double difference = std::clamp(target - level, -maxCorrection, maxCorrection);
  if (isStartBand)
    return difference;
  return level > referenceLevel - kReferenceWindowLU ? difference : 0.0;
}

double hannWindow(int32_t k, int32_t n)
{
  const double argument = 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n - 1);
  return 0.5 * (1.0 - static_cast<double>(std::cos(static_cast<float>(argument))));
}
} // namespace BalanceAnalysis

void BalanceLearner::endRunWithoutResults()
{
  mBusy.store(false);
  announceRunEnded();
  applyStreamSettings();
}

void BalanceLearner::learnWorker()
{
  if (mCancel.load())
  {
    mStage.store(LearnStage::Idle);
    endRunWithoutResults();
    return;
  }
  if (!mLUFSAnalyzer)
  {
    std::cerr << "ERROR: mLUFSAnalyzer is null in learnWorker" << std::endl;
    endRunWithoutResults();
    return;
  }
  // The gain that brings the loudest integrated reading of the recording to -24 LUFS (a boost of at most
  // +30 dB): the meter's target gain itself. Its smoothed gain would still be on its way there when the
  // loudness settles (it starts at 0, heads for the +30 dB of the first readings and has a 0.6 s time
  // constant), leaving stationary input 7 to 9 dB too loud and the learned bands depending on the level.
  const double gain = mLUFSAnalyzer->getTargetGain();
  mLUFSAnalyzer.reset();

  // A recording made by learn is still in the store's chunks: one vector per channel from here on.
  if (mRecording.frames() > 0)
    mRecording.moveTo(mAudioLearned);
  if (mAudioLearned.empty() || mAudioLearned[0].empty())
  {
    std::cerr << "ERROR: mAudioLearned is empty in learnWorker" << std::endl;
    endRunWithoutResults();
    return;
  }
  assignDataToPtr(&mAudioLearned);
  // Every analysed channel must exist and be as long as channel 0: a section never filters past the end.
  const auto numChannels = static_cast<std::size_t>(mNumChannels.load());
  const std::size_t frames = mAudioLearned[0].size();
  bool valid = numChannels <= mAudioLearned.size();
  for (std::size_t c = 0; valid && c < numChannels; ++c)
    valid = mChannelPointers[c] != nullptr && mAudioLearned[c].size() >= frames;
  if (!valid)
  {
    std::cerr << "ERROR: Invalid channel pointers after assignDataToPtr" << std::endl;
    endRunWithoutResults();
    return;
  }

  for (std::size_t c = 0; c < numChannels; ++c)
    for (std::size_t i = 0; i < frames; ++i)
      mChannelPointers[c][i] *= gain;
  {
    std::lock_guard lock(mMutex);
    if (!restoredDuringRun())
      mNormalisationGain = gain;
  }

  storeStageUnlessRestored(LearnStage::Analysing);
  analyzeSpectrum();

  double dominant;
  {
    std::lock_guard lock(mMutex);
    dominant = mDominantFrequency;
  }
  // A band whose centre lies at or above half the rate cannot be designed (its section would pass the
  // signal unchanged): it is neither measured nor corrected and keeps 0 dB. Only at rates below 12.8 kHz.
  const int32_t rate = mSampleRate.load();
  int usableBands = 0;
  while (usableBands < kNumBands &&
         BiquadSection::isDesignable(static_cast<int32_t>(mCentreFrequencies[static_cast<std::size_t>(usableBands)]),
                                     rate))
    ++usableBands;
  const int firstBand = BalanceAnalysis::startBand(dominant, mCentreFrequencies, usableBands);

  // One piece-sized work buffer serves all six bands.
  std::vector<std::vector<double>> work(numChannels, std::vector<double>(std::min(frames, kPieceFrames)));

  {
    // Every run measures from 0 dB, as a fresh learner's does: gains that a restore left in place
    // (resumeRecording) give way to this run's.
    std::lock_guard lock(mMutex);
    if (!restoredDuringRun())
      for (auto& gain : mBandGains)
        gain.store(0.0, std::memory_order_relaxed);
  }
  storeStageUnlessRestored(LearnStage::Measuring);
  bool complete = true;
  for (int i = 0; i < kNumBands; ++i)
  {
    // A state restore since the hand-over stops the run like a cancel: the restored set-up stands.
    if (mCancel.load() || restoredDuringRun())
    {
      complete = false;
      break;
    }
    if (mTimeoutEnabled && (mClock() - mStartTime) / 1'000'000'000 >= mTimeoutSeconds)
    {
      complete = false;
      break;
    }
    const int band = (firstBand + i) % kNumBands;
    if (band >= usableBands)
      continue;

    std::cout << "Prepare EQ" << std::endl;
    prepareEQ();
    std::cout << "done" << std::endl;

    std::cout << "Evaluate band level" << std::endl;
    const double level = evaluateBandLevel(band, work);
    std::cout << "done" << std::endl;

    std::lock_guard lock(mMutex);
    if (restoredDuringRun())
    {
      complete = false;
      break;
    }
    const auto b = static_cast<std::size_t>(band);
    mMeasuredLevels[b] = level;
    if (band == firstBand)
      mReferenceLevel = level;
    mBandGains[b].store(
        BalanceAnalysis::correctionGain(mTargetLevels[b], level, band == firstBand, mReferenceLevel, mMaxCorrection),
        std::memory_order_relaxed);
  }

  if (!complete)
    std::cout << "Learning cancelled or timed out" << std::endl;
  {
    // Also takes the band measured last out of its isolating filter.
    std::lock_guard lock(mMutex);
    prepareEQ();
  }
  mStage.store(LearnStage::Finished);
  mBusy.store(false);
  if (complete)
    mArmed.store(false);
  announceRunEnded();
  // Stream settings held back during the run take effect now.
  applyStreamSettings();
}

void BalanceLearner::analyzeSpectrum()
{
  const int32_t rate = mSampleRate.load();
  const int32_t n = BalanceAnalysis::spectrumSize(rate);
  const auto size = static_cast<std::size_t>(n);
  const std::size_t half = size / 2;
  const auto numChannels = static_cast<std::size_t>(mNumChannels.load());
  const std::size_t frames = mAudioLearned.empty() ? 0 : mAudioLearned[0].size();

  // This run's own buffers: learners of other plug-in instances never share them.
  std::vector<double> window(size);
  for (int32_t k = 0; k < n; ++k)
    window[static_cast<std::size_t>(k)] = BalanceAnalysis::hannWindow(k, n);
  std::vector<double> frame(size);
  std::vector<FFTComplex> bins(size), scratch(size);
  std::vector<double> magnitudes(half, 0.0);
  FFT::init();

  double largest = 0.0;
  std::size_t peakBin = 0;
  bool analysed = false;
  std::size_t filled = 0;
  for (std::size_t i = 0; i < frames; ++i)
  {
    double mono = 0.0;
    for (std::size_t c = 0; c < numChannels; ++c)
      mono += mAudioLearned[c][i];
    frame[filled++] = mono;
    if (filled < size)
      continue;
    filled = 0;
    analysed = true;

    for (std::size_t k = 0; k < size; ++k)
      bins[k] = FFTComplex(static_cast<float>(frame[k] * window[k]), 0.0f);
    FFT::forward(bins.data(), n, scratch.data());
    for (std::size_t k = 0; k < half; ++k)
    {
      const FFTComplex bin = bins[static_cast<std::size_t>(FFT::permute(n, static_cast<int>(k)))];
      const float re = bin.real(), im = bin.imag();
      const float magnitude = std::sqrt(re * re + im * im);
      magnitudes[k] = 2.0 * static_cast<double>(magnitude) / static_cast<double>(n);
      if (magnitudes[k] > largest)
      {
        largest = magnitudes[k];
        peakBin = k;
      }
    }
  }

  const int32_t width = BalanceAnalysis::binWidth(rate);
  std::lock_guard lock(mMutex);
  if (restoredDuringRun())
    return; // the restored high-pass stands
  mDominantFrequency = static_cast<double>(width) * static_cast<double>(peakBin);
  if (mDominantFrequency <= kNoHighPassUpToHz)
  {
    mHighPass.setEnabled(false);
    publishHighPass();
    return;
  }
  if (!analysed)
    return;
  // Decided on the last analysed frame, against its own value at the peak bin.
  const double threshold = std::max(magnitudes[peakBin], 1e-9) * std::pow(10.0, -kHighPassBelowPeakDb / 20.0);
  for (std::size_t k = 1; k < half; ++k)
    if (magnitudes[k] >= threshold)
    {
      mHighPass.setFrequency(static_cast<int32_t>(k) * width);
      mHighPass.setEnabled(true);
      publishHighPass();
      return;
    }
}

double BalanceLearner::evaluateBandLevel(int band, std::vector<std::vector<double>>& work)
{
  auto& section = mSections[static_cast<std::size_t>(band)];
  // The band's own centre and Q, through its measuring filter.
  const BandLayout& layout = kBandLayout[static_cast<std::size_t>(band)];
  section.setType(layout.measuringType);
  section.setQ(layout.q);

  const int32_t numChannels = mNumChannels.load();
  AutoGainLUFSIntegrated meter;
  meter.setNumChannels(numChannels);
  meter.prepare(mSampleRate.load());
  meter.setGate(-100.0);

  const std::size_t frames = mAudioLearned.empty() ? 0 : mAudioLearned[0].size();
  if (frames > 0 && !work.empty())
  {
    assignDataToPtr(&work);
    for (std::size_t start = 0; start < frames; start += work[0].size())
    {
      const std::size_t count = std::min(work[0].size(), frames - start);
      for (std::size_t c = 0; c < static_cast<std::size_t>(numChannels); ++c)
        std::copy_n(mAudioLearned[c].begin() + static_cast<std::ptrdiff_t>(start), count, work[c].begin());
      processEQ(mChannelPointers.data(), static_cast<int32_t>(count));
      meter.process(mChannelPointers.data(), static_cast<int32_t>(count));
    }
  }
  return meter.getLoudness();
}
