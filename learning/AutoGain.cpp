#include "learning/AutoGain.h"

#include <algorithm>
#include <cmath>
#include <ebur128.h>
#include <span>

namespace
{
// ln(10) / 20: turns a level difference in dB into the exponent of a linear gain.
constexpr double kDbToNeper = 0.1151292546497;
// Boosts are capped so that a near-silent stream is never lifted by more than this.
constexpr double kMaxBoostDb = 30.0;
// Integrated loudness never reads below the absolute gate of EBU R 128.
constexpr double kIntegratedFloor = -70.0;
// Starting value of every read: what a failed read answers.
constexpr double kNoReading = -100.0;
// Dual-mono counts a channel twice, +3 dB, as the library's own dual-mono channel would.
constexpr double kDualMonoOffset = 3.0;

// Channel maps by channel count; a count without one (empty, or beyond the table) keeps the library's
// default map. Six channels are 5.1 with the LFE left out of the measurement.
constexpr int kMonoMap[] = {EBUR128_CENTER};
constexpr int kStereoMap[] = {EBUR128_LEFT, EBUR128_RIGHT};
constexpr int kThreeMap[] = {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER};
constexpr int kFiveMap[] = {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND};
constexpr int kSixMap[] = {EBUR128_LEFT,   EBUR128_RIGHT,         EBUR128_CENTER,
                           EBUR128_UNUSED, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND};
constexpr std::array<std::span<const int>, 7> kChannelMaps{
    {{}, kMonoMap, kStereoMap, kThreeMap, {}, kFiveMap, kSixMap}};

double floorIntegrated(double loudness)
{
  return (!std::isfinite(loudness) || loudness < kIntegratedFloor) ? kIntegratedFloor : loudness;
}
} // namespace

// --- AutoGainBase -----------------------------------------------------------------------------------------

double AutoGainBase::getLoudness() { return mLoudness; }

void AutoGainLUFS::reserveBlock(int32_t maxFrames, int32_t maxChannels)
{
  const std::size_t needed =
      static_cast<std::size_t>(std::max(0, maxFrames)) * static_cast<std::size_t>(std::max(0, maxChannels));
  if (mInterleaved.size() < needed)
    mInterleaved.resize(needed, 0.0);
}

void AutoGainBase::prepare(int32_t sampleRate)
{
  mSampleRate = sampleRate;
  mSmootherRate = sampleRate;
  // A time constant of 0.6 s in both directions; a rate that is not positive leaves the gain unsmoothed.
  const double coefficient = sampleRate > 0 ? std::exp(-1.0 / (0.6 * sampleRate)) : 0.0;
  mRiseCoefficient = coefficient;
  mFallCoefficient = coefficient;
  init(sampleRate);
  resetGain();
}

void AutoGainBase::resetGain()
{
  mTargetGain = 1.0;
  mUpdateLoudness = -100.0;
  mOutputGain = 1.0;
  mSmoothedGain = 0.0;
  reset();
}

void AutoGainBase::setTargetLoudness(double targetLUFS)
{
  mTargetLoudness = targetLUFS;
  updateTargetGain();
}

bool AutoGainBase::updateTargetGain()
{
  const double loudness = getLoudness();
  mLoudness = loudness;

  if (mFreeze && !mFrozen)
  {
    const double ratio = loudness / mUpdateLoudness;
    if (0.8 < ratio && ratio < 1.2)
    {
      mFrozen = true;
      return false;
    }
  }

  // Without freeze the gain follows the loudest reading since resetGain: a falling loudness never raises it.
  if ((loudness > mUpdateLoudness || mFreeze) && loudness >= mGate)
  {
    mUpdateLoudness = loudness;
    mTargetGain = std::exp(std::min(kMaxBoostDb, mTargetLoudness - loudness) * kDbToNeper);
  }
  return true;
}

void AutoGainBase::process(double* const* channels, int32_t frames)
{
  addFrames(channels, frames);
  if (!updateTargetGain())
    return;

  const double target = std::fabs(mTargetGain);
  const bool apply = mApplyGain && channels != nullptr;
  for (int32_t i = 0; i < frames; ++i)
  {
    const double k = target > mSmoothedGain ? mRiseCoefficient : mFallCoefficient;
    mSmoothedGain = mSmoothedGain * k + (1.0 - k) * target;
    if (apply)
    {
      for (int32_t c = 0; c < mNumChannels; ++c)
        if (channels[c] != nullptr)
          channels[c][i] *= mSmoothedGain;
    }
  }
  if (frames > 0)
    mOutputGain = mSmoothedGain;
}

void AutoGainBase::processVector(std::vector<std::vector<double>> channels)
{
  if (channels.empty() || channels.front().empty())
    return;
  // Both the count asked for and the count the states measure must be there.
  const auto used = static_cast<std::size_t>(std::max({mNumChannels, mStateChannels, 0}));
  if (channels.size() < used)
    return;

  // Never read past the end of a shorter channel.
  std::size_t frames = channels.front().size();
  for (std::size_t c = 0; c < used; ++c)
    frames = std::min(frames, channels[c].size());
  frames = std::min<std::size_t>(frames, INT32_MAX);

  std::vector<double*> pointers(channels.size());
  for (std::size_t c = 0; c < channels.size(); ++c)
    pointers[c] = channels[c].data();
  process(pointers.data(), static_cast<int32_t>(frames));
}

// --- AutoGainLUFS -----------------------------------------------------------------------------------------

AutoGainLUFS::~AutoGainLUFS() { releaseStates(); }

void AutoGainLUFS::releaseStates()
{
  for (auto& state : mStates)
    if (state != nullptr)
      ebur128_destroy(&state);
}

int32_t AutoGainLUFS::dualMonoChannels() const
{
  return mStateDualMono ? std::clamp(mStateChannels, 0, kMaxStates) : 0;
}

double AutoGainLUFS::getChannelLoudness(int channel) const
{
  return (channel >= 0 && channel < kMaxStates) ? mChannelLoudness[channel] : kNoReading;
}

void AutoGainLUFS::addFrames(const double* const* channels, int32_t frames)
{
  std::lock_guard lock(mMutex);
  if (channels == nullptr || frames <= 0 || mStateChannels <= 0)
    return;

  if (!mStateDualMono)
  {
    // A meter without a state (never prepared, or refused by the library) measures nothing.
    if (mStates[0] == nullptr)
      return;
    const auto numChannels = static_cast<std::size_t>(mStateChannels);
    for (std::size_t c = 0; c < numChannels; ++c)
      if (channels[c] == nullptr)
        return;

    const std::size_t needed = static_cast<std::size_t>(frames) * numChannels;
    if (mInterleaved.size() < needed)
      mInterleaved.resize(needed, 0.0); // grows to the largest block, then never again
    double* out = mInterleaved.data();
    for (int32_t i = 0; i < frames; ++i)
      for (std::size_t c = 0; c < numChannels; ++c)
        *out++ = channels[c][i];
    ebur128_add_frames_double(mStates[0], mInterleaved.data(), static_cast<std::size_t>(frames));
    return;
  }

  for (int32_t c = 0; c < dualMonoChannels(); ++c)
    if (mStates[c] != nullptr && channels[c] != nullptr)
      ebur128_add_frames_double(mStates[c], channels[c], static_cast<std::size_t>(frames));
}

void AutoGainLUFS::init(int32_t sampleRate)
{
  releaseStates();
  mStateChannels = mNumChannels;
  mStateDualMono = mDualMono;
  // The library refuses (returns null for) a channel count of 0 or a rate outside its limits; a
  // negative rate must not reach it as a huge unsigned value.
  if (mNumChannels <= 0 || sampleRate <= 0)
    return;

  if (!mDualMono)
  {
    ebur128_state* state =
        ebur128_init(static_cast<unsigned>(mNumChannels), static_cast<unsigned long>(sampleRate), mMode);
    mStates[0] = state;
    if (state == nullptr)
      return;
    if (static_cast<std::size_t>(mNumChannels) < kChannelMaps.size())
    {
      const std::span<const int> map = kChannelMaps[static_cast<std::size_t>(mNumChannels)];
      for (std::size_t c = 0; c < map.size(); ++c)
        ebur128_set_channel(state, static_cast<unsigned>(c), map[c]);
    }
    return;
  }

  // Dual-mono keeps one state per channel for at most kMaxStates channels; further channels are not measured.
  for (int32_t c = 0; c < dualMonoChannels(); ++c)
  {
    mStates[c] = ebur128_init(1, static_cast<unsigned long>(sampleRate), mMode);
    if (mStates[c] != nullptr)
      ebur128_set_channel(mStates[c], 0, EBUR128_CENTER);
  }
}

void AutoGainLUFS::reset()
{
  std::lock_guard lock(mMutex);
  init(mSampleRate); // releases the old states first
}

// --- AutoGainLUFSIntegrated -------------------------------------------------------------------------------

double AutoGainLUFSIntegrated::getLoudness()
{
  if (!mStateDualMono)
  {
    double loudness = kNoReading;
    if (mStates[0] != nullptr)
      ebur128_loudness_global(mStates[0], &loudness);
    return floorIntegrated(loudness);
  }

  double loudest = kNoReading;
  for (int32_t c = 0; c < dualMonoChannels(); ++c)
  {
    double loudness = kNoReading;
    if (mStates[c] != nullptr)
      ebur128_loudness_global(mStates[c], &loudness);
    loudness = floorIntegrated(loudness) + kDualMonoOffset;
    mChannelLoudness[c] = loudness;
    loudest = std::max(loudest, loudness);
  }
  return loudest;
}

// --- AutoGainLUFSShortTerm --------------------------------------------------------------------------------

double AutoGainLUFSShortTerm::getLoudness()
{
  if (mStates[0] == nullptr)
    return kNoReading;

  if (!mStateDualMono)
  {
    double loudness = kNoReading;
    ebur128_loudness_shortterm(mStates[0], &loudness);
    return loudness; // minus infinity for silence: no floor
  }

  double loudest = kNoReading;
  for (int32_t c = 0; c < dualMonoChannels(); ++c)
  {
    if (mStates[c] == nullptr)
      continue;
    double loudness = kNoReading;
    ebur128_loudness_shortterm(mStates[c], &loudness);
    loudness += kDualMonoOffset;
    mChannelLoudness[c] = loudness;
    loudest = std::max(loudest, loudness);
  }
  return loudest;
}
