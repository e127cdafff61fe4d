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
// The library's loudness of a mean-square energy: 10 log10(energy) - 0.691.
constexpr double kLoudnessOffset = -0.691;
// The short-term window, and the segment lengths it may be cut into (each divides it), shortest first.
constexpr int32_t kShortTermMs = 3000;
constexpr std::array<int32_t, 6> kSegmentMs{10, 20, 25, 40, 50, 100};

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

// Inverses of each other, as the library converts: minus infinity is an energy of 0.
double energyOf(double loudness) { return std::pow(10.0, (loudness - kLoudnessOffset) / 10.0); }
double loudnessOf(double energy) { return energy > 0.0 ? 10.0 * std::log10(energy) + kLoudnessOffset : -HUGE_VAL; }

// The segment length in ms at `sampleRate` (see shortTermSegmentFrames).
int32_t segmentMs(int32_t sampleRate)
{
  for (const int32_t ms : kSegmentMs)
    if ((static_cast<int64_t>(sampleRate) * ms) % 1000 == 0)
      return ms;
  return kSegmentMs[0];
}
} // namespace

// --- AutoGainBase -----------------------------------------------------------------------------------------

double AutoGainBase::getLoudness() { return mLoudness; }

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

int32_t AutoGainLUFS::shortTermSegmentFrames(int32_t sampleRate)
{
  return sampleRate > 0 ? static_cast<int32_t>(static_cast<int64_t>(sampleRate) * segmentMs(sampleRate) / 1000) : 0;
}

void AutoGainLUFS::reserveBlock(int32_t maxFrames, int32_t maxChannels)
{
  const std::size_t needed =
      static_cast<std::size_t>(std::max(0, maxFrames)) * static_cast<std::size_t>(std::max(0, maxChannels));
  if (mInterleaved.size() < needed)
    mInterleaved.resize(needed, 0.0);
}

void AutoGainLUFS::addFrames(const double* const* channels, int32_t frames)
{
  // A reset holding the lock is re-creating the states: the block would be discarded with the history it
  // joins, so it is dropped rather than waited for.
  std::unique_lock lock(mMutex, std::try_to_lock);
  if (!lock.owns_lock() || channels == nullptr || frames <= 0 || mStateChannels <= 0)
    return;
  // A meter without a state (never prepared, or refused by the library) measures nothing.
  if (mStates[0] == nullptr)
    return;
  const int32_t measured = mStateDualMono ? dualMonoChannels() : mStateChannels;
  for (int32_t c = 0; c < measured; ++c)
    if (channels[c] == nullptr)
      return;

  // Pieces no longer than the interleave buffer holds, ending where a short-term segment completes.
  const auto pieceLimit = static_cast<int32_t>(
      std::min<std::size_t>(mInterleaved.size() / static_cast<std::size_t>(mStateChannels), INT32_MAX));
  if (pieceLimit <= 0)
    return;
  for (int32_t done = 0; done < frames;)
  {
    int32_t piece = frames - done;
    if (!mStateDualMono)
      piece = std::min(piece, pieceLimit);
    if (mSegmentFrames > 0)
      piece = std::min(piece, mSegmentFrames - mSegmentFill);
    feedPiece(channels, done, piece);
    done += piece;
    mFramesFed += piece;
    if (mSegmentFrames > 0 && (mSegmentFill += piece) == mSegmentFrames)
      completeSegment();
  }
}

void AutoGainLUFS::feedPiece(const double* const* channels, int32_t offset, int32_t frames)
{
  if (!mStateDualMono)
  {
    const auto numChannels = static_cast<std::size_t>(mStateChannels);
    double* out = mInterleaved.data();
    for (int32_t i = offset; i < offset + frames; ++i)
      for (std::size_t c = 0; c < numChannels; ++c)
        *out++ = channels[c][i];
    ebur128_add_frames_double(mStates[0], mInterleaved.data(), static_cast<std::size_t>(frames));
    return;
  }
  for (int32_t c = 0; c < dualMonoChannels(); ++c)
    if (mStates[c] != nullptr)
      ebur128_add_frames_double(mStates[c], channels[c] + offset, static_cast<std::size_t>(frames));
}

void AutoGainLUFS::completeSegment()
{
  for (int32_t s = 0; s < stateCount(); ++s)
  {
    if (mStates[s] == nullptr)
      continue;
    double loudness = -HUGE_VAL;
    ebur128_loudness_window(mStates[s], static_cast<unsigned long>(mSegmentMs), &loudness);
    auto& energies = mSegmentEnergies[static_cast<std::size_t>(s)];
    energies[mNextSegment] = energyOf(loudness);
    // Summed afresh rather than kept as a running total: a window that has fallen silent reads exactly
    // silence (minus infinity), with no remainder of the loud segments it once held.
    double sum = 0.0;
    for (const double energy : energies)
      sum += energy;
    mShortTermLoudness[static_cast<std::size_t>(s)] = loudnessOf(sum / static_cast<double>(energies.size()));
  }
  mNextSegment = (mNextSegment + 1) % static_cast<std::size_t>(mWindowSegments);
  mSegmentFill = 0;
}

int64_t AutoGainLUFS::completedGatingBlocks() const
{
  // The library's 100 ms step in frames; its first gating block needs four steps, every later one one.
  const int64_t step = (static_cast<int64_t>(mStateRate) + 5) / 10;
  if (step <= 0 || mFramesFed < 4 * step)
    return 0;
  return (mFramesFed - 4 * step) / step + 1;
}

double AutoGainLUFS::shortTermLoudness(int32_t s) const
{
  if (mStates[static_cast<std::size_t>(s)] == nullptr)
    return kNoReading;
  if (mSegmentFrames > 0)
    return mShortTermLoudness[static_cast<std::size_t>(s)];
  // Below 100 Hz no segment is a whole frame: the library reads its own window.
  double loudness = kNoReading;
  ebur128_loudness_shortterm(mStates[static_cast<std::size_t>(s)], &loudness);
  return loudness;
}

void AutoGainLUFS::init(int32_t sampleRate)
{
  releaseStates();
  mStateChannels = mNumChannels;
  mStateDualMono = mDualMono;
  mStateRate = sampleRate;
  mFramesFed = 0;
  mReadAtGatingBlocks = -1;
  mSegmentFrames = 0;
  // The library refuses (returns null for) a channel count of 0 or a rate outside its limits; a
  // negative rate must not reach it as a huge unsigned value.
  if (mNumChannels <= 0 || sampleRate <= 0)
    return;

  // Made here, so that the audio thread never sizes them.
  reserveBlock(kPieceFrames, mStateChannels);
  if ((mMode & EBUR128_MODE_S) == EBUR128_MODE_S && shortTermSegmentFrames(sampleRate) > 0)
  {
    mSegmentMs = segmentMs(sampleRate);
    mSegmentFrames = shortTermSegmentFrames(sampleRate);
    mWindowSegments = kShortTermMs / mSegmentMs;
    mSegmentFill = 0;
    mNextSegment = 0;
    for (int32_t s = 0; s < stateCount(); ++s)
    {
      mSegmentEnergies[static_cast<std::size_t>(s)].assign(static_cast<std::size_t>(mWindowSegments), 0.0);
      mShortTermLoudness[static_cast<std::size_t>(s)] = -HUGE_VAL;
    }
  }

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
  // Between two gating blocks the library's answer cannot change: the last reading stands.
  const int64_t gatingBlocks = completedGatingBlocks();
  if (gatingBlocks == mReadAtGatingBlocks)
    return mGatedReading;
  mReadAtGatingBlocks = gatingBlocks;

  if (!mStateDualMono)
  {
    double loudness = kNoReading;
    if (mStates[0] != nullptr)
      ebur128_loudness_global(mStates[0], &loudness);
    mGatedReading = floorIntegrated(loudness);
    return mGatedReading;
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
  mGatedReading = loudest;
  return loudest;
}

// --- AutoGainLUFSShortTerm --------------------------------------------------------------------------------

double AutoGainLUFSShortTerm::getLoudness()
{
  if (mStates[0] == nullptr)
    return kNoReading;
  if (!mStateDualMono)
    return shortTermLoudness(0); // minus infinity for silence: no floor

  double loudest = kNoReading;
  for (int32_t c = 0; c < dualMonoChannels(); ++c)
  {
    if (mStates[c] == nullptr)
      continue;
    const double loudness = shortTermLoudness(c) + kDualMonoOffset;
    mChannelLoudness[c] = loudness;
    loudest = std::max(loudest, loudness);
  }
  return loudest;
}
