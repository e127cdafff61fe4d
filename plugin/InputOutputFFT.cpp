#include "plugin/QuilloTarvel.h"

#include <algorithm>
#include <cmath>

namespace
{
// The window's mean value: dividing by it reads a sinusoid on a bin centre at its amplitude.
constexpr double kWindowMean = 0.35875;
} // namespace

void QuilloTarvel::UpdateSpectra()
{
  TakeSpectrum(mInputHistory, mInputHistoryPos, mInputFrame, mInputBins, mInputSpectrum);
  TakeSpectrum(mOutputHistory, mOutputHistoryPos, mOutputFrame, mOutputBins, mOutputSpectrum);
  {
    // Held for the two copies only, so the editor's frame building never holds up a block.
    std::lock_guard<std::mutex> lock(mSpectrumMutex);
    std::copy(mInputSpectrum.begin(), mInputSpectrum.end(), mEditorInputSpectrum.begin());
    std::copy(mOutputSpectrum.begin(), mOutputSpectrum.end(), mEditorOutputSpectrum.begin());
  }
  mSamplesSinceSpectrum = 0;
}

void QuilloTarvel::TakeSpectrum(const std::vector<double>& history, std::int32_t pos, std::vector<double>& frame,
                                std::vector<FFTComplex>& bins, std::vector<double>& spectrum)
{
  // The ring's oldest value, at pos, becomes the frame's first.
  const auto split = static_cast<std::ptrdiff_t>(pos);
  std::copy(history.begin() + split, history.end(), frame.begin());
  std::copy(history.begin(), history.begin() + split, frame.end() - split);
  for (std::size_t i = 0; i < frame.size(); ++i)
    frame[i] *= mWindow[i];

  ComputeComplexSpectrum(frame.data(), bins.data(), kHistoryLength);

  for (int k = 0; k < kSpectrumBins; ++k)
  {
    const FFTComplex bin = bins[static_cast<std::size_t>(k)];
    const float magnitude = std::sqrt(bin.real() * bin.real() + bin.imag() * bin.imag());
    spectrum[static_cast<std::size_t>(k)] = 2.0 * static_cast<double>(magnitude) / kHistoryLength;
  }
  for (double& value : spectrum)
    value /= kWindowMean;
}

void QuilloTarvel::ComputeComplexSpectrum(const double* samples, FFTComplex* bins, int n)
{
  if (n > static_cast<int>(mFFTScratch.size()) || !FFT::isSupportedSize(n))
    return;
  FFT::init();
  for (int i = 0; i < n; ++i)
    bins[i] = FFTComplex(static_cast<float>(samples[i]), 0.0f);
  FFT::forward(bins, n, mFFTScratch.data());
  // Into natural order through this instance's own scratch buffer: other instances transform at the same time.
  for (int k = 0; k < n; ++k)
    mFFTScratch[static_cast<std::size_t>(k)] = bins[FFT::permute(n, k)];
  std::copy_n(mFFTScratch.begin(), n, bins);
}
