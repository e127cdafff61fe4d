#include "eq/BandDynamics.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kDefaultBlockSize = 512;
constexpr int kDefaultRmsWindow = 1024;

// Squares below this (about -30 dBFS) carry too little programme to measure
// the crest factor by; the trackers stop at the first one in a block.
constexpr double kTrackerFloor = 0.001;
constexpr double kLevelFloor = 1e-6;

double dbToLog(double dB) { return std::log(std::pow(10.0, dB / 20.0)); }

// The integer part of v, saturated to the int32 range (NaN gives 0), so that a
// wild rate or time never makes an undefined conversion.
std::int32_t integerPart(double v)
{
  if (!(v == v))
    return 0;
  if (v >= 2147483647.0)
    return 2147483647;
  if (v <= -2147483648.0)
    return -2147483647 - 1;
  return static_cast<std::int32_t>(v);
}

// One-pole coefficient for a time constant of `ms` at `rate`. A rate of 0 (no
// setSampleRate yet), a time of 0 and any time that is not positive follow at
// once (0) rather than running away (above 1).
double timeCoefficient(std::int32_t rate, double ms)
{
  const double samples = rate * ms / 1000.0;
  return samples > 0.0 ? std::exp(-1.0 / samples) : 0.0;
}

// A programme-dependent time: fastMs at a high crest factor, slowMs at a crest
// factor of 1.
double programmeTime(double fastMs, double slowMs, double crest) { return (slowMs - fastMs) / crest + fastMs; }

// Widens the span of the times reached so far to take in t and answers the
// span's midpoint, the time the follower uses.
double spanMidpoint(double t, double& spanMin, double& spanMax)
{
  spanMax = std::max(spanMax, t);
  spanMin = std::min(spanMin, t);
  return 0.5 * (spanMax + spanMin);
}

// The second release follower settles to 0.1 % within its time.
double settleCoefficient(std::int32_t rate, double ms)
{
  const double samples = rate * ms * 0.001;
  return samples > 0.0 ? std::pow(0.001, 1.0 / samples) : 0.0;
}
} // namespace

BandDynamics::BandDynamics(double attackFastMs, double slowMs, double releaseFastMs, double /*unused*/)
    : mDetectorBuffer(kDefaultBlockSize, 0.0), mRmsWindow(kDefaultRmsWindow, 0.0), mAttackMaxMs(slowMs),
      mAttackMinMs(attackFastMs), mAttackSpanMax(attackFastMs), mAttackSpanMin(slowMs), mReleaseMaxMs(slowMs),
      mReleaseMinMs(releaseFastMs), mReleaseSpanMax(0.0), mReleaseSpanMin(releaseFastMs)
{
}

void BandDynamics::setRatio(double ratio)
{
  mRatio = ratio;
  mRatioFactor = 1.0 - 1.0 / ratio;
}

void BandDynamics::setKnee(double dB)
{
  mKneeDb = dB;
  mKneeLog = dbToLog(dB);
}

void BandDynamics::setAutoKnee(bool on) { mAutoKnee = on; }

void BandDynamics::setNumChannels(std::int32_t numChannels) { mNumChannels = numChannels; }

void BandDynamics::setThreshold(double dB)
{
  mThresholdDb = dB;
  mThresholdLog = dbToLog(dB);
}

void BandDynamics::setMakeup(double dB) { mMakeupLog = dbToLog(dB); }

double BandDynamics::getMakeup() const { return mMakeupLog * 20.0 / std::log(10.0); }

void BandDynamics::setAttack(double ms) { mAttackMs = ms; }

void BandDynamics::setRelease(double ms)
{
  mReleaseMs = ms;
  if (mDualRelease)
    mSecondReleaseMs = ms * mReleaseMultiplier;
}

void BandDynamics::setAutoAttack(bool on) { mAutoAttack = on; }

void BandDynamics::setAutoRelease(bool on) { mAutoRelease = on; }

void BandDynamics::setAutoThreshold(bool on) { mAutoThreshold = on; }

void BandDynamics::setAutoMakeup(bool on) { mAutoMakeup = on; }

void BandDynamics::setSidechainEnabled(bool on) { mSidechainEnabled = on; }

void BandDynamics::setFeedbackDetection(bool on) { mFeedbackDetection = on; }

void BandDynamics::setSidechain(const double* const* channels) { mSidechain = channels; }

void BandDynamics::setSampleRate(double hz)
{
  mSampleRate = hz;
  mFollower.sampleRate = integerPart(hz);
  mSecondFollower.sampleRate = integerPart(hz);
  mHoldSamples = integerPart(hz * mHoldMs / 1000.0);
  if (mDetectorMode == 2)
    clearRmsWindow();
}

void BandDynamics::setDetectorMode(std::int32_t mode)
{
  mDetectorMode = mode;
  if (mode == 1)
  {
    mHoldValue = 0.0;
    mHoldCounter = 0;
  }
  else if (mode == 2)
    clearRmsWindow();
}

void BandDynamics::setRmsWindowSamples(std::int32_t samples)
{
  if (samples < 1 || samples > kMaxRmsWindowSamples)
    return;
  mRmsWindowLength = samples;
  // Grows only: going back to a shorter window reuses the storage.
  if (mRmsWindow.size() < static_cast<std::size_t>(samples))
    mRmsWindow.resize(samples, 0.0);
  clearRmsWindow();
}

void BandDynamics::setRmsWindowMs(double ms)
{
  if (!(ms > 0.0))
    return;
  // Range-checked before the conversion, which would be undefined for a
  // value outside int32.
  const double samples = ms * mSampleRate / 1000.0;
  if (samples >= 1.0 && samples < kMaxRmsWindowSamples + 1.0)
    setRmsWindowSamples(static_cast<std::int32_t>(samples));
}

void BandDynamics::setHoldMs(double ms)
{
  if (!(ms >= 0.0))
    return;
  mHoldMs = ms;
  mHoldSamples = integerPart(mSampleRate * ms / 1000.0);
  mHoldCounter = 0;
}

void BandDynamics::setDualRelease(bool on)
{
  mDualRelease = on;
  if (on && mSecondReleaseMs == 0.0)
    mSecondReleaseMs = mReleaseMs * mReleaseMultiplier;
}

void BandDynamics::setReleaseMultiplier(double multiplier)
{
  if (!(multiplier > 0.1 && multiplier <= 20.0))
    return;
  mReleaseMultiplier = multiplier;
  mSecondReleaseMs = multiplier * mReleaseMs;
}

void BandDynamics::setSecondRelease(double ms)
{
  if (!(ms > 0.0 && ms <= 10000.0))
    return;
  mSecondReleaseMs = ms;
  if (mReleaseMs > 0.0)
    mReleaseMultiplier = ms / mReleaseMs;
}

void BandDynamics::setBlockSize(std::int32_t frames)
{
  // At least one position, so that a long block always advances in pieces.
  mDetectorBuffer.assign(static_cast<std::size_t>(std::max<std::int32_t>(1, frames)), 0.0);
}

double BandDynamics::getGainReductionDb() const
{
  if (mBlockGain >= 1.0)
    return 0.0;
  return -20.0 * std::log10(std::max(1e-6, mBlockGain));
}

void BandDynamics::reset()
{
  mFollower.value = 0.0;
  mSecondFollower.value = 0.0;
  mMeanSquare = 0.0;
  mPeakSquare = 0.0;
  mSignalSeen = false;
  mDetectorPeak = 0.0;
  std::fill(mDetectorBuffer.begin(), mDetectorBuffer.end(), 0.0);
  mHoldValue = 0.0;
  mHoldCounter = 0;
  clearRmsWindow();
  mMakeupState = 0.0;
  mBlockGain = 1.0;
  mAutoThresholdMin = 1000.0;
  mAutoThresholdMax = 0.0;
  mAttackSpanMin = 1000.0;
  mAttackSpanMax = 0.0;
  mReleaseSpanMin = 1000.0;
  mReleaseSpanMax = 0.0;
}

void BandDynamics::processBlock(double* const* channels, int frames)
{
  if (channels == nullptr || mNumChannels < 1)
    return;
  for (int ch = 0; ch < mNumChannels; ++ch)
    if (channels[ch] == nullptr)
      return;

  // The detector buffer holds one value per position of a block; a longer
  // block runs as consecutive blocks of its length, exactly as if the host had
  // split it. The block's metering covers every piece.
  const int pieceLength = static_cast<int>(mDetectorBuffer.size());
  double blockGain = 1.0;
  double detectorPeak = 0.0;
  int done = 0;
  do
  {
    const int piece = std::max(0, std::min(pieceLength, frames - done));
    processPiece(channels, done, piece);
    blockGain = std::min(blockGain, mBlockGain);
    detectorPeak = std::max(detectorPeak, mDetectorPeak);
    done += piece;
  } while (done < frames);
  mBlockGain = blockGain;
  mDetectorPeak = detectorPeak;
}

void BandDynamics::trackLevels(const double* const* source, int offset, int frames)
{
  for (int ch = 0; ch < mNumChannels; ++ch)
  {
    const double* x = source[ch] + offset;
    for (int i = 0; i < frames; ++i)
    {
      const double v = x[i] * x[i];
      // A NaN or infinite sample counts as silence, so it never poisons the
      // trackers: it stops them like any quiet sample.
      if (!(v >= kTrackerFloor) || !std::isfinite(v))
        return;
      mMeanSquare += (v - mMeanSquare) * mTrackerCoef;
      mPeakSquare += (v - mPeakSquare) * mTrackerCoef;
      mPeakSquare = std::max(mPeakSquare, v);
    }
  }
  if (mMeanSquare > kTrackerFloor || mPeakSquare > kTrackerFloor)
    mSignalSeen = true;
}

void BandDynamics::processPiece(double* const* channels, int offset, int frames)
{
  const bool sidechain = mSidechainEnabled && mSidechain != nullptr;
  trackLevels(sidechain ? mSidechain : channels, offset, frames);

  mBlockGain = 1.0;

  // The crest factor needs tracker history: a fresh object reports signal
  // seen before its trackers have measured any.
  const bool crestKnown = mSignalSeen && mMeanSquare > 0.0;
  const double crest = crestKnown ? mPeakSquare / mMeanSquare : 1.0;

  double attackMs = mAttackMs;
  if (mAutoAttack)
  {
    attackMs = mReleaseMinMs;
    if (crestKnown)
    {
      mLastAttackMs = programmeTime(mAttackMinMs, mAttackMaxMs, crest);
      attackMs = spanMidpoint(mLastAttackMs, mAttackSpanMin, mAttackSpanMax);
    }
  }
  mFollower.attack = timeCoefficient(mFollower.sampleRate, attackMs);

  double releaseMs = mReleaseMs;
  if (mAutoRelease)
  {
    releaseMs = mReleaseMinMs;
    if (crestKnown)
    {
      mLastReleaseMs = programmeTime(mReleaseMinMs, mReleaseMaxMs, crest);
      // The release counts from the end of the attack.
      const double fromAttackEnd = std::max(mReleaseMinMs, mLastReleaseMs - mLastAttackMs);
      releaseMs = spanMidpoint(fromAttackEnd, mReleaseSpanMin, mReleaseSpanMax);
    }
  }
  mFollower.release = timeCoefficient(mFollower.sampleRate, releaseMs);

  if (mDualRelease)
  {
    mSecondFollower.attack = settleCoefficient(mSecondFollower.sampleRate, mAttackMs);
    mSecondFollower.release = settleCoefficient(mSecondFollower.sampleRate, mSecondReleaseMs);
  }

  mDetectorPeak = 0.0;
  for (int i = 0; i < frames; ++i)
  {
    const int at = offset + i;
    double input;
    if (!mFeedbackDetection)
      input = mDetectorBuffer[i] = channelAverage(channels, at);
    else if (sidechain)
      input = channelAverage(mSidechain, at);
    else
      input = mDetectorBuffer[i]; // this position's output one block earlier

    const double g = computeGain(input); // takes the magnitude itself
    mBlockGain = std::min(mBlockGain, g);
    for (int ch = 0; ch < mNumChannels; ++ch)
      channels[ch][at] *= g;
    if (mFeedbackDetection && !sidechain)
      mDetectorBuffer[i] = channelAverage(channels, at);
  }
}

double BandDynamics::channelAverage(const double* const* source, int at) const
{
  double sum = 0.0;
  for (int ch = 0; ch < mNumChannels; ++ch)
    sum += source[ch][at];
  return sum / mNumChannels;
}

double BandDynamics::follow(BandEnvelope& follower, double input)
{
  const double w = input > follower.value ? follower.attack : follower.release;
  follower.value = (1.0 - w) * input + w * follower.value;
  return follower.value;
}

double BandDynamics::computeGain(double detector)
{
  double x = std::fabs(detector);
  // A NaN or infinite detector value reads as silence: one bad sample must
  // not stick in the RMS sum or the followers.
  if (!std::isfinite(x))
    x = 0.0;
  if (mDetectorMode == 2)
    x = pushRms(x);
  mDetectorPeak = std::max(mDetectorPeak, x);

  double threshold = mThresholdLog;
  if (mAutoThreshold)
  {
    // Without tracker history there is no crest factor; the threshold keeps
    // the lowest one found so far.
    if (mMeanSquare > 0.0 && mPeakSquare > 0.0)
    {
      const double t = 0.1 / (mPeakSquare / mMeanSquare);
      mAutoThresholdMin = std::min(mAutoThresholdMin, t);
      mAutoThresholdMax = std::max(mAutoThresholdMax, t);
    }
    threshold = std::log(mAutoThresholdMin);
  }

  const double level = std::log(std::max(kLevelFloor, x));
  const double over = std::max(0.0, level - threshold);

  double e = follow(mFollower, over);
  if (mDualRelease)
    e = 0.5 * e + 0.5 * follow(mSecondFollower, over);

  const double knee = mAutoKnee ? std::max(0.0, -(0.5 * threshold + mMakeupState)) : mKneeLog;
  const double halfKnee = knee / 2.0;
  bool reduce = e >= halfKnee;
  if (!reduce && -halfKnee < e)
  {
    // Inside the knee the reduction fades in along a parabola.
    e = (e + halfKnee) * (e + halfKnee) / (2.0 * knee);
    reduce = true;
  }
  double reduction = 0.0;
  if (reduce)
  {
    // A ratio below 1 (or none set yet) would turn the reduction into an
    // unbounded boost; it counts as 1, no reduction.
    const double ratio = mRatio >= 1.0 ? mRatio : 1.0;
    if (e > 0.0)
      reduction = mAutoKnee ? -e : e - e / ratio;
    else
      reduction = e;
  }

  double makeup = mMakeupLog;
  if (mAutoMakeup)
  {
    mMakeupState = 0.99 * mMakeupState + 0.01 * reduction;
    makeup = mMakeupState;
  }
  return std::exp(makeup - reduction);
}

double BandDynamics::pushRms(double x)
{
  const double square = x * x;
  mRmsSum += square;
  if (mRmsCount < mRmsWindowLength)
  {
    mRmsWindow[(mRmsOldest + mRmsCount) % mRmsWindowLength] = square;
    ++mRmsCount;
  }
  else
  {
    // Full: the new square takes the oldest one's place.
    const double oldest = mRmsWindow[mRmsOldest];
    mRmsWindow[mRmsOldest] = square;
    mRmsOldest = (mRmsOldest + 1) % mRmsWindowLength;
    mRmsSum -= oldest;
  }
  if (mRmsSum < 0.0)
    mRmsSum = 0.0; // rounding of the running sum
  mRms = std::sqrt(std::max(0.0, mRmsSum / mRmsCount));
  return mRms;
}

void BandDynamics::clearRmsWindow()
{
  mRmsOldest = 0;
  mRmsCount = 0;
  mRmsSum = 0.0;
  mRms = 0.0;
}

double BandDynamics::holdPeak(double x)
{
  const double a = std::fabs(x);
  if (a > mHoldValue)
  {
    mHoldValue = a;
    mHoldCounter = mHoldSamples;
  }
  else if (mHoldCounter > 0)
    --mHoldCounter;
  else
  {
    mHoldValue *= 0.9999;
    if (a > mHoldValue)
      mHoldValue = a;
  }
  return mHoldValue;
}
