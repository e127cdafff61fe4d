#include "plugin/QuilloTarvel.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace
{
// The window's mean value: dividing by it reads a sinusoid on a bin centre at its amplitude.
constexpr double kWindowMean = 0.35875;
// How often the analysis thread looks for requests while some can come (an editor open, the harmonic phase),
// and how often it looks whether some can come otherwise.
constexpr auto kBusyPoll = std::chrono::milliseconds(1);
constexpr auto kIdlePoll = std::chrono::milliseconds(50);
constexpr std::int64_t kMeansMask = QuilloTarvel::kMeansRingLength - 1;
static_assert((QuilloTarvel::kMeansRingLength & kMeansMask) == 0, "the ring's length is a power of two");
} // namespace

void QuilloTarvel::UpdateSpectra()
{
  mSamplesSinceSpectrum = 0;
  const bool editor = mEditorReadsSpectra.load(std::memory_order_relaxed);
  const bool harmonic = mLearnHarmonics.load();
  // Spectra nobody reads are not taken.
  if (!editor && !harmonic)
    return;

  AnalysisRequest request;
  request.endFrame = mMeansWritten.load(std::memory_order_relaxed);
  request.output = editor;
  request.finder = harmonic;
  request.analyze = harmonic && mHeardSinceSpectrum;
  mHeardSinceSpectrum = false;

  const std::uint32_t posted = mRequestsPosted.load(std::memory_order_relaxed);
  if (posted - mRequestsTaken.load(std::memory_order_acquire) >= kMaxPendingRequests)
  {
    // The analysis thread is that far behind: this request is left out rather than waited for.
    mRequestsDropped.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  mRequests[posted % kMaxPendingRequests] = request;
  mRequestsPosted.store(posted + 1, std::memory_order_release);
  if (mAnalysisInline)
    RunAnalysisRequests(*mHarmonicFinder, true);
}

void QuilloTarvel::RunAnalysisRequests(HarmonicFinder& finder, bool inlineRun)
{
  std::uint32_t taken = mRequestsTaken.load(std::memory_order_relaxed);
  while (taken != mRequestsPosted.load(std::memory_order_acquire))
  {
    const AnalysisRequest request = mRequests[taken % kMaxPendingRequests];
    RunAnalysisRequest(request, finder, inlineRun);
    mRequestsTaken.store(++taken, std::memory_order_release);
  }
}

void QuilloTarvel::RunAnalysisRequest(const AnalysisRequest& request, HarmonicFinder& finder, bool inlineRun)
{
  if (!CopyMeans(mInputMeans.get(), request.endFrame, mInputFrame) ||
      (request.output && !CopyMeans(mOutputMeans.get(), request.endFrame, mOutputFrame)))
  {
    mRequestsDropped.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  TakeSpectrum(mInputFrame, mInputBins, mInputSpectrum);
  if (request.output)
  {
    TakeSpectrum(mOutputFrame, mOutputBins, mOutputSpectrum);
    // The audio thread (offline) takes the editor's mutex only if it is free, and otherwise leaves this pair
    // out: the editor's next frame shows the pair 2048 samples later.
    std::unique_lock<std::mutex> lock(mSpectrumMutex, std::defer_lock);
    if (inlineRun)
      lock.try_lock();
    else
      lock.lock();
    if (lock.owns_lock())
    {
      std::copy(mInputSpectrum.begin(), mInputSpectrum.end(), mEditorInputSpectrum.begin());
      std::copy(mOutputSpectrum.begin(), mOutputSpectrum.end(), mEditorOutputSpectrum.begin());
    }
  }
  if (!request.finder)
    return;
  // A held peak and a threshold that only rises: one spectrum added once and analysed once is all that
  // adding and analysing it again would give.
  finder.addSpectrum(mInputSpectrum);
  if (request.analyze)
    finder.analyze();
  if (inlineRun)
    return;
  FinderResult& result = mFinderResults[static_cast<std::size_t>(mFinderResultWriting)];
  result.threshold = finder.getDynThreshold();
  result.filters.assign(finder.getFoundFilters().begin(), finder.getFoundFilters().end());
  mFinderResultWriting =
      mFinderResultLatest.exchange(mFinderResultWriting | kFreshResult, std::memory_order_acq_rel) & ~kFreshResult;
}

void QuilloTarvel::AdoptFinderResult()
{
  if (mAnalysisInline || (mFinderResultLatest.load(std::memory_order_relaxed) & kFreshResult) == 0)
    return;
  mFinderResultReading = mFinderResultLatest.exchange(mFinderResultReading, std::memory_order_acq_rel) & ~kFreshResult;
  const FinderResult& result = mFinderResults[static_cast<std::size_t>(mFinderResultReading)];
  mHarmonicFinder->adoptResult(result.threshold, result.filters);
}

bool QuilloTarvel::CopyMeans(const std::atomic<double>* means, std::int64_t endFrame, std::vector<double>& frame) const
{
  const std::int64_t first = endFrame - kHistoryLength;
  const std::int64_t cleared = mMeansClearedAt.load(std::memory_order_relaxed);
  for (std::int64_t f = first; f < endFrame; ++f)
    frame[static_cast<std::size_t>(f - first)] =
        f < cleared || f < 0 ? 0.0 : means[f & kMeansMask].load(std::memory_order_acquire);
  // Whatever a block wrote over the oldest frame since would make the copy a mix of two moments. A block
  // claims its frames before it writes them (a release store each), so a value read from it shows its claim
  // here (acquire loads, plain loads on x86).
  return mMeansClaimed.load(std::memory_order_relaxed) - first <= kMeansRingLength;
}

void QuilloTarvel::TakeSpectrum(std::vector<double>& frame, std::vector<FFTComplex>& bins,
                                std::vector<double>& spectrum)
{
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
  if (n != mSpectrumFFT->size())
    return;
  for (int i = 0; i < n; ++i)
    mFFTInput[static_cast<std::size_t>(i)] = static_cast<float>(samples[i]);
  // The input is real: the real transform gives bins 0 to n / 2, the others are their mirror images.
  mSpectrumFFT->forward(mFFTInput.data(), bins);
  for (int k = n / 2 + 1; k < n; ++k)
    bins[k] = std::conj(bins[n - k]);
}

void QuilloTarvel::ChooseAnalysisMode()
{
  std::lock_guard<std::recursive_mutex> analysis(mAnalysisMutex);
  const bool inlineRun = GetRenderingOffline();
  if (inlineRun != mAnalysisInline)
  {
    // The finder that runs the analyses from now on takes over everything the other one gathered.
    if (inlineRun)
      *mHarmonicFinder = *mAnalysisFinder;
    else
      *mAnalysisFinder = *mHarmonicFinder;
    mFinderResultLatest.store(mFinderResultLatest.load() & ~kFreshResult);
    mFinderRevisionFollowed = mHarmonicFinder->revision();
    mAnalysisInline = inlineRun;
  }
  // Requests left by the last blocks before the reset belong to the stream that ended.
  mRequestsTaken.store(mRequestsPosted.load());
  if (!mAnalysisInline && !mAnalysisThread.joinable())
    mAnalysisThread = std::thread(&QuilloTarvel::AnalysisLoop, this);
}

void QuilloTarvel::FollowFinderChange()
{
  if (mAnalysisInline)
    return;
  const std::uint32_t revision = mHarmonicFinder->revision();
  if (revision == mFinderRevisionFollowed)
    return;
  // A learning restart reset the finder, a state read restored its threshold and found filters: the
  // analysis's finder does the same, and a result it published before the change is not taken.
  if (mHarmonicFinder->resets() != mAnalysisFinder->resets())
    *mAnalysisFinder = *mHarmonicFinder;
  else
    mAnalysisFinder->adoptResult(mHarmonicFinder->getDynThreshold(), mHarmonicFinder->getFoundFilters());
  mFinderResultLatest.store(mFinderResultLatest.load() & ~kFreshResult);
  mFinderRevisionFollowed = revision;
}

void QuilloTarvel::AnalysisLoop()
{
  std::unique_lock<std::mutex> wake(mAnalysisWakeMutex);
  while (!mAnalysisStop)
  {
    wake.unlock();
    {
      std::lock_guard<std::recursive_mutex> analysis(mAnalysisMutex);
      RunAnalysisRequests(*mAnalysisFinder, false);
    }
    const bool busy = mEditorReadsSpectra.load(std::memory_order_relaxed) || mLearnHarmonics.load();
    wake.lock();
    mAnalysisWake.wait_for(wake, busy ? kBusyPoll : kIdlePoll, [this] { return mAnalysisStop; });
  }
}

void QuilloTarvel::SetEditorReadsSpectra(bool reads)
{
  mEditorReadsSpectra.store(reads, std::memory_order_relaxed);
  // The analysis thread polls more often from now on.
  mAnalysisWake.notify_one();
}

void QuilloTarvel::StopAnalysisThread()
{
  if (!mAnalysisThread.joinable())
    return;
  {
    std::lock_guard<std::mutex> wake(mAnalysisWakeMutex);
    mAnalysisStop = true;
  }
  mAnalysisWake.notify_one();
  mAnalysisThread.join();
}
