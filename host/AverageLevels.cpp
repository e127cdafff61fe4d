#include "host/AverageLevels.h"

#include "platform/FFT.h"

#include <algorithm>
#include <cmath>
#include <numbers>

AverageLevels::AverageLevels(int sampleRate)
    : mBinHz(static_cast<double>(sampleRate) / kFrameSize), mWindow(kFrameSize), mMeans(kFrameSize), mData(kFrameSize),
      mScratch(kFrameSize), mPower(kFrameSize / 2 + 1, 0.0)
{
  FFT::init();
  for (int i = 0; i < kFrameSize; ++i)
  {
    mWindow[static_cast<std::size_t>(i)] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / kFrameSize);
    mWindowSum += mWindow[static_cast<std::size_t>(i)];
  }
}

AverageLevels::AverageLevels(const AudioData& audio) : AverageLevels(audio.sampleRate)
{
  const int nch = audio.numChannels();
  std::vector<double> frame(static_cast<std::size_t>(nch));
  for (std::int64_t i = 0; i < audio.numFrames(); ++i)
  {
    for (int ch = 0; ch < nch; ++ch)
      frame[static_cast<std::size_t>(ch)] = audio.channels[static_cast<std::size_t>(ch)][static_cast<std::size_t>(i)];
    add(frame.data(), 1, nch);
  }
  finish();
}

void AverageLevels::add(const double* interleaved, std::int64_t frames, int numChannels)
{
  for (std::int64_t i = 0; i < frames; ++i)
  {
    double sum = 0.0;
    for (int ch = 0; ch < numChannels; ++ch)
    {
      const double x = interleaved[i * numChannels + ch];
      sum += std::isfinite(x) ? x : 0.0;
    }
    mMeans[static_cast<std::size_t>(mFill++)] = sum / numChannels;
    if (mFill == kFrameSize)
    {
      analyseFrame();
      // Half overlap: the second half is the next frame's first.
      std::copy(mMeans.begin() + kFrameSize / 2, mMeans.end(), mMeans.begin());
      mFill = kFrameSize / 2;
    }
  }
}

void AverageLevels::analyseFrame()
{
  for (int i = 0; i < kFrameSize; ++i)
  {
    const auto at = static_cast<std::size_t>(i);
    const double x = i < mFill ? mMeans[at] * mWindow[at] : 0.0;
    mData[at] = FFTComplex(static_cast<float>(x), 0.0f);
  }
  FFT::forward(mData.data(), kFrameSize, mScratch.data());
  for (std::size_t k = 0; k < mPower.size(); ++k)
  {
    // A sine of amplitude A gives |X| = A * windowSum / 2 in its bin.
    const double magnitude =
        std::abs(mData[static_cast<std::size_t>(FFT::permute(kFrameSize, static_cast<int>(k)))]) * 2.0 / mWindowSum;
    mPower[k] += magnitude * magnitude;
  }
  ++mCount;
}

void AverageLevels::finish()
{
  if (mFinished)
    return;
  if (mCount == 0)
    analyseFrame();
  for (double& p : mPower)
    p /= mCount;
  mFinished = true;
}
double AverageLevels::levelDb(double hz) const
{
  // The power within a sixth of an octave centred on hz: the integral of the bin powers (interpolated
  // between bins, so that narrow bands at the low end read as a curve, not as steps), divided by the Hann
  // window's noise bandwidth of 1.5 bins, so that a sine reads its own level wherever it lies in the band.
  constexpr double kHannNoiseBandwidth = 1.5;
  const double last = static_cast<double>(mPower.size() - 1);
  const double lo = std::clamp(hz * std::pow(2.0, -1.0 / 12.0) / mBinHz, 1.0, last);
  const double hi = std::clamp(hz * std::pow(2.0, 1.0 / 12.0) / mBinHz, 1.0, last);
  const double width = std::max(hi - lo, 1e-9);
  // Several samples per bin, so that no peak between two samples is missed.
  const int samples = std::max(16, static_cast<int>(std::ceil(width * 4.0)));
  double sum = 0.0;
  for (int i = 0; i < samples; ++i)
  {
    const double bin = lo + width * (i + 0.5) / samples;
    const auto k = static_cast<std::size_t>(bin);
    const double frac = bin - static_cast<double>(k);
    const double next = k + 1 < mPower.size() ? mPower[k + 1] : mPower[k];
    sum += mPower[k] + (next - mPower[k]) * frac;
  }
  const double power = sum / samples * width / kHannNoiseBandwidth;
  return power > 1e-20 ? 10.0 * std::log10(power) : -200.0;
}
