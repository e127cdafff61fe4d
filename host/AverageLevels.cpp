#include "host/AverageLevels.h"

#include "platform/FFT.h"

#include <algorithm>
#include <cmath>
#include <numbers>

AverageLevels::AverageLevels(const AudioData& audio)
{
  constexpr int n = kFrameSize;
  constexpr int bins = n / 2 + 1;
  mBinHz = static_cast<double>(audio.sampleRate) / n;
  mPower.assign(bins, 0.0);
  FFT::init();

  std::vector<double> window(n);
  double windowSum = 0.0;
  for (int i = 0; i < n; ++i)
  {
    window[static_cast<std::size_t>(i)] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / n);
    windowSum += window[static_cast<std::size_t>(i)];
  }

  const std::int64_t frames = audio.numFrames();
  const int nch = audio.numChannels();
  std::vector<FFTComplex> data(n), scratch(n);
  int count = 0;
  // A file shorter than one frame is analysed as one zero-padded frame.
  for (std::int64_t start = 0; count == 0 || start + n <= frames; start += n / 2)
  {
    for (int i = 0; i < n; ++i)
    {
      double sum = 0.0;
      const std::int64_t at = start + i;
      if (at < frames)
        for (int ch = 0; ch < nch; ++ch)
        {
          const double x = audio.channels[static_cast<std::size_t>(ch)][static_cast<std::size_t>(at)];
          sum += std::isfinite(x) ? x : 0.0;
        }
      data[static_cast<std::size_t>(i)] =
          FFTComplex(static_cast<float>(sum / nch * window[static_cast<std::size_t>(i)]), 0.0f);
    }
    FFT::forward(data.data(), n, scratch.data());
    for (int k = 0; k < bins; ++k)
    {
      // A sine of amplitude A gives |X| = A * windowSum / 2 in its bin.
      const double magnitude = std::abs(data[static_cast<std::size_t>(FFT::permute(n, k))]) * 2.0 / windowSum;
      mPower[static_cast<std::size_t>(k)] += magnitude * magnitude;
    }
    ++count;
    if (start + n >= frames)
      break;
  }
  for (double& p : mPower)
    p /= count;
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
