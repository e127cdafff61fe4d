#include "plugin/QuilloTarvel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Blocks whose largest sample lies at or below -90 dBFS are not analysed.
constexpr double kSilenceThreshold = 3.162277660169027e-5;
// 20 / ln(10): a natural logarithm of a magnitude ratio in dB.
constexpr double kDbPerNeper = 8.685889638065037;
// Cuts are a fifth of the distance between a peak and the finder's threshold, at 100 % "Corrective EQ".
constexpr double kCutDepth = 0.2;
constexpr double kMaxCutQ = 8.0;
// The finder's spectra are 8192-point transforms of the host-rate signal.
constexpr double kTransformLength = 8192.0;
// The whole-hertz range of a band's frequency.
constexpr double kLowestHz = std::numeric_limits<int>::lowest();
constexpr double kHighestHz = std::numeric_limits<int>::max();
constexpr double kHighPassQ = 0.7;
// A learned high-pass at or below this frequency is not placed.
constexpr double kLowestHighPass = 20.0;
} // namespace

void QuilloTarvel::RunHarmonicPhase(double** inputs, int nFrames)
{
  if (mSpectraRestartPending.exchange(false, std::memory_order_relaxed))
  {
    mSamplesSinceSpectrum = 0;
    mHeardSinceSpectrum = false;
  }
  // The finder's work on each new input spectrum (adding it, and analysing when a block since the last one was
  // not silent) is asked for with the spectrum itself (UpdateSpectra); in real time its result arrives here
  // from the analysis thread.
  AdoptFinderResult();

  const int channels = mStreamChannels.load(std::memory_order_relaxed);
  if (nFrames > 0 && channels > 0)
  {
    double peak = 0.0;
    for (int ch = 0; ch < channels; ++ch)
      for (int i = 0; i < nFrames; ++i)
        peak = std::max(peak, std::abs(inputs[ch][i]));
    if (peak > kSilenceThreshold)
      mHeardSinceSpectrum = true;
  }

  // The countdown runs only in blocks whose count equals the one remembered from the block before.
  const auto found = static_cast<std::int32_t>(mHarmonicFinder->getFoundFilters().size());
  const std::int32_t remembered = mFoundFilterCount.load(std::memory_order_relaxed);
  if (remembered > 0 && found == remembered)
  {
    const std::int32_t left = mSettleCountdown.load(std::memory_order_relaxed);
    mSettleCountdown.store(left - 1, std::memory_order_relaxed);
    if (left <= 0)
    {
      mLearnHarmonics.exchange(false);
      SetUpCutBands();
    }
  }
  else
  {
    mFoundFilterCount.store(found, std::memory_order_relaxed);
  }
}

void QuilloTarvel::SetUpCutBands()
{
  const double threshold = mHarmonicFinder->getDynThreshold();
  // The width of one transform bin in Hz, in double precision: a found peak's centre bin lands on the
  // frequency it was found at (an integer width put a bin-482 peak at 48 kHz 15 % low, and every band at 0 Hz
  // below 8192 Hz).
  const double binWidth = mStreamSampleRate.load(std::memory_order_relaxed) / kTransformLength;
  const std::vector<FoundFilter>& filters = mHarmonicFinder->getFoundFilters();
  const int count = std::min(static_cast<int>(filters.size()), kMaxCutBands);
  const double amount = mCorrectiveAmount.load(std::memory_order_relaxed);
  for (int m = 0; m < count; ++m)
  {
    const FoundFilter& f = filters[static_cast<std::size_t>(m)];
    const double x = kDbPerNeper * std::log(std::abs(threshold / f.level));
    if (!(x < 0.0))
      continue;
    const double width = f.binsBW < 2 ? 1.0 : static_cast<double>(f.binsBW);
    eqBand& band = *mBands[static_cast<std::size_t>(m)];
    band.setEnabled(true);
    band.setType(kRbjBandShelf);
    // A restored state may carry any centre bin: beyond the int range the conversion would be undefined.
    band.setFrequency(static_cast<int>(std::clamp(f.centerBin * binWidth, kLowestHz, kHighestHz)));
    // Q is the centre over the width, both in bins, whatever the rate.
    band.setQ(std::min(f.centerBin / width, kMaxCutQ));
    band.setGain(x * kCutDepth * amount);
  }
}

void QuilloTarvel::RunBalancePhase(double** inputs, int nFrames)
{
  if (mLearner->isLearning())
  {
    mLearner->learn(inputs, nFrames);
    // Rendering offline the host waits for each block, so the run that this block handed over ends within
    // it: a bounce learns from the same audio however fast the host feeds it, and every bounce alike.
    if (GetRenderingOffline() && mLearner->isRunPending())
      mLearner->waitForRun();
  }
  else if (mLearner->getStage() == LearnStage::Finished)
    PlaceBalanceBands();
}

namespace
{
// The first band of the balance region: after the cut bands that a found count leaves room for.
int BalanceRegionStart(std::int32_t foundFilterCount)
{
  return std::clamp(foundFilterCount, 0, QuilloTarvel::kMaxCutBands);
}
} // namespace

void QuilloTarvel::PlaceBalanceBands()
{
  const int p = BalanceRegionStart(mFoundFilterCount.load(std::memory_order_relaxed));
  const double amount = mTonalAmount.load(std::memory_order_relaxed);
  for (int b = 0; b < BalanceLearner::kNumBands; ++b)
  {
    const double gain = mLearner->getBandGain(b);
    if (gain == 0.0)
      continue;
    const auto learnerBand = static_cast<unsigned>(b);
    eqBand& band = *mBands[static_cast<std::size_t>(p + b)];
    band.setEnabled(true);
    band.setType(mLearner->getBandType(learnerBand));
    band.setFrequency(static_cast<int>(mLearner->getBandFreq(learnerBand)));
    band.setQ(mLearner->getBandQ(learnerBand));
    band.setGain(mLearner->getBandGain(b) * amount);
  }

  const double highPass = mLearner->getHighPassFreq();
  if (highPass > kLowestHighPass)
  {
    eqBand& band = *mBands[static_cast<std::size_t>(p + BalanceLearner::kNumBands)];
    band.setEnabled(true);
    band.setType(kRbjHighPass);
    band.setFrequency(static_cast<int>(highPass));
    band.setQ(kHighPassQ);
    band.setGain(0.0);
  }

  mLearnBalance.exchange(false);
  mLearningDone.exchange(true);
}

void QuilloTarvel::RefreshLearnedGains()
{
  const std::vector<FoundFilter>& filters = mHarmonicFinder->getFoundFilters();
  const std::int32_t foundCount = mFoundFilterCount.load(std::memory_order_relaxed);
  const int cuts = std::min({static_cast<int>(filters.size()), static_cast<int>(foundCount), kMaxCutBands});
  const double threshold = mHarmonicFinder->getDynThreshold();
  const double corrective = mCorrectiveAmount.load(std::memory_order_relaxed);
  for (int m = 0; m < cuts; ++m)
    mBands[static_cast<std::size_t>(m)]->setGain(
        corrective * kCutDepth * kDbPerNeper *
        std::log(std::abs(threshold / filters[static_cast<std::size_t>(m)].level)));

  const int p = BalanceRegionStart(foundCount);
  const double tonal = mTonalAmount.load(std::memory_order_relaxed);
  for (int b = 0; b < BalanceLearner::kNumBands; ++b)
    mBands[static_cast<std::size_t>(p + b)]->setGain(tonal * mLearner->getBandGain(b));
}
