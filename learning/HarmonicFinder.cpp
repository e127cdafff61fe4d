#include "learning/HarmonicFinder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

std::int64_t HarmonicFinder::steadyClockNanoseconds()
{
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
}

HarmonicFinder::HarmonicFinder(std::int32_t numBins, MonotonicClock clock)
    : mNumBins(std::max(numBins, 0)), mPeakHold(static_cast<std::size_t>(mNumBins), 0.0),
      mWork(static_cast<std::size_t>(mNumBins), 0.0), mCandidateOfBin(static_cast<std::size_t>(mNumBins), -1),
      mClock(clock ? std::move(clock) : MonotonicClock(steadyClockNanoseconds))
{
  // A peak sits on a bin of its own, so no analysis can produce more candidates, spans or found filters than there
  // are bins: with this room reserved the audio thread never allocates.
  const auto room = static_cast<std::size_t>(mNumBins);
  mCandidates.reserve(room);
  mFoundFilters.reserve(room);
  mSpans.reserve(room);
  mPeakBins.reserve(room);
}

void HarmonicFinder::setNumHarmonics(std::int32_t numHarmonics)
{
  mNumHarmonics = std::clamp(numHarmonics, 1, kMaxHarmonics);
}

void HarmonicFinder::setWidthDivisor(double divisor)
{
  if (std::isfinite(divisor) && divisor > 0.0)
    mWidthDivisor = divisor;
}

void HarmonicFinder::addSpectrum(std::span<const double> spectrum)
{
  const std::size_t numBins = mPeakHold.size();
  const std::size_t given = std::min(spectrum.size(), numBins);
  double sum = 0.0;
  for (std::size_t i = 0; i < given; ++i)
  {
    // A NaN fails the comparison; an infinity from a blown-up input would hold the threshold at infinity for the
    // rest of the run, so it is kept out as well.
    const double value = spectrum[i];
    if (value > mPeakHold[i] && value <= std::numeric_limits<double>::max())
      mPeakHold[i] = value;
    sum += mPeakHold[i];
  }
  for (std::size_t i = given; i < numBins; ++i)
    sum += mPeakHold[i];

  if (numBins == 0)
    return;
  const double threshold = (sum / static_cast<double>(numBins)) * kThresholdShare;
  if (threshold > mDynThreshold)
    mDynThreshold = threshold;
}

void HarmonicFinder::analyze()
{
  if (windowHasPassed())
    return;
  if (mDynThreshold == 0.0)
    return;

  double sum = 0.0;
  const std::int32_t strongestBin = findStrongestBin(sum);
  if (strongestBin >= 0)
  {
    for (std::int32_t k = 0; k < mNumHarmonics; ++k)
      mHarmonics[static_cast<std::size_t>(k)] = static_cast<double>(strongestBin) * static_cast<double>(k + 1);
    keepIsolatedPeaks(sum / static_cast<double>(mNumBins));
    collectCandidates(strongestBin);
  }
  // Without a strongest bin the list is still rebuilt from the candidates gathered so far.
  mergeSpans();
}

void HarmonicFinder::reset()
{
  mCandidates.clear();
  mFoundFilters.clear();
  std::fill(mPeakHold.begin(), mPeakHold.end(), 0.0);
  std::fill(mWork.begin(), mWork.end(), 0.0);
  std::fill(mCandidateOfBin.begin(), mCandidateOfBin.end(), -1);
  mPeakBins.clear();
  mSpans.clear();
  mDynThreshold = 0.0;
  mWindowStarted = false;
  ++mRevision;
  ++mResets;
}

void HarmonicFinder::adoptResult(double threshold, std::span<const FoundFilter> filters)
{
  mDynThreshold = threshold;
  mFoundFilters.assign(filters.begin(), filters.end());
}

bool HarmonicFinder::windowHasPassed()
{
  // The window counts from the first analysis after construction or reset, whatever that analysis then does.
  const std::int64_t now = mClock();
  if (!mWindowStarted)
  {
    mWindowStart = now;
    mWindowStarted = true;
  }
  if (!mWindowEnabled)
    return false;
  // Unsigned difference: a clock that is handed in cannot make the subtraction overflow.
  const auto elapsed =
      static_cast<std::int64_t>(static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(mWindowStart));
  return elapsed / 1'000'000'000 >= mWindowSeconds;
}

// mWork = the held spectrum with every bin below the threshold at 0. Returns the first bin above DC's main lobe
// holding the largest value there, or -1 when all those bins are 0, and the sum of all of mWork in bin order (for the
// mean of the next step).
std::int32_t HarmonicFinder::findStrongestBin(double& sum)
{
  std::int32_t strongest = -1;
  double largest = 0.0;
  for (std::int32_t i = 0; i < mNumBins; ++i)
  {
    const double held = mPeakHold[static_cast<std::size_t>(i)];
    const double value = held < mDynThreshold ? 0.0 : held;
    mWork[static_cast<std::size_t>(i)] = value;
    sum += value;
    if (i >= kFirstPitchBin && value > largest)
    {
      largest = value;
      strongest = i;
    }
  }
  return strongest;
}

// Zeroes every bin of mWork below mean + 3 standard deviations (population, over all bins, zeros included), then
// every bin that is not strictly above both neighbours, and lists the bins that remain in mPeakBins.
void HarmonicFinder::keepIsolatedPeaks(double mean)
{
  const std::size_t numBins = mWork.size();
  double squares = 0.0;
  for (const double value : mWork)
    squares += (value - mean) * (value - mean);
  const double cut = mean + 3.0 * std::sqrt(squares / static_cast<double>(numBins));

  // The peak test compares the values as they stand after the cut, so both neighbours are read before a bin is
  // overwritten: the left one is carried along, the right one is still untouched.
  const auto afterCut = [cut](double value) { return value < cut ? 0.0 : value; };
  mPeakBins.clear();
  double previous = afterCut(mWork[0]);
  double current = numBins > 1 ? afterCut(mWork[1]) : 0.0;
  mWork[0] = 0.0;
  for (std::size_t i = 1; i + 1 < numBins; ++i)
  {
    const double next = afterCut(mWork[i + 1]);
    const bool isPeak = current > previous && current > next;
    mWork[i] = isPeak ? current : 0.0;
    if (isPeak)
      mPeakBins.push_back(static_cast<std::int32_t>(i));
    previous = current;
    current = next;
  }
  if (numBins > 1)
    mWork[numBins - 1] = 0.0;
}

// Every peak strictly between two neighbouring harmonics becomes a candidate, or narrows the one it already is. Its
// width is twice the distance to the nearer of the neighbouring non-zero bins, the interval's harmonics standing in
// when there is none before them.
void HarmonicFinder::collectCandidates(std::int32_t strongestBin)
{
  // Every harmonic of bin 0 would be bin 0, and the interval arithmetic below divides by the strongest bin.
  static_assert(kFirstPitchBin > 0);
  const std::int64_t lastInterval = mNumHarmonics - 2;
  const std::size_t numPeaks = mPeakBins.size();
  for (std::size_t p = 0; p < numPeaks; ++p)
  {
    const std::int32_t bin = mPeakBins[p];
    // Bins at or below the strongest one, on a harmonic, or above the last harmonic lie in no interval.
    if (bin <= strongestBin || bin % strongestBin == 0)
      continue;
    const std::int64_t interval = bin / strongestBin - 1; // h[interval] < bin < h[interval + 1]
    if (interval > lastInterval)
      continue;
    const auto lowHarmonic = static_cast<std::int64_t>(mHarmonics[static_cast<std::size_t>(interval)]);
    const auto highHarmonic = static_cast<std::int64_t>(mHarmonics[static_cast<std::size_t>(interval + 1)]);

    // The nearest non-zero bins are the neighbouring peaks in the list: the scans toward the harmonics stop there.
    const std::int64_t previousPeak = p > 0 ? mPeakBins[p - 1] : -1;
    const std::int64_t nextPeak = p + 1 < numPeaks ? mPeakBins[p + 1] : mNumBins;
    const std::int64_t left = std::max(previousPeak, lowHarmonic);
    const std::int64_t right = std::min({nextPeak, highHarmonic, static_cast<std::int64_t>(mNumBins)});
    const auto width = static_cast<std::int32_t>(2 * std::min(bin - left, right - bin));

    std::int32_t& index = mCandidateOfBin[static_cast<std::size_t>(bin)];
    if (index >= 0)
    {
      // Its level is brought up to the held spectrum by mergeSpans, for every candidate alike.
      FoundFilter& candidate = mCandidates[static_cast<std::size_t>(index)];
      candidate.binsBW = std::min(candidate.binsBW, width);
    }
    else
    {
      index = static_cast<std::int32_t>(mCandidates.size());
      mCandidates.push_back({bin, width, mWork[static_cast<std::size_t>(bin)]});
    }
  }
}

// Rebuilds the found filters from all candidates: brings each level up to the held spectrum at its centre and raises
// each width to its minimum, sweeps their spans in order and keeps one representative per cluster of overlapping
// spans, moves each representative to the middle of its peak and sorts them strongest first. The candidates keep
// their own bins, so the next analysis starts from the same list.
void HarmonicFinder::mergeSpans()
{
  mFoundFilters.clear();
  mSpans.clear();
  for (std::size_t j = 0; j < mCandidates.size(); ++j)
  {
    FoundFilter& candidate = mCandidates[j];
    // The threshold rises with the held spectrum; a level frozen when the peak was first seen would fall below it
    // and the resonance would get no cut. The held value only rises, so the level does too.
    candidate.level = std::max(candidate.level, mPeakHold[static_cast<std::size_t>(candidate.centerBin)]);
    candidate.binsBW = std::max(candidate.binsBW, minimumWidth(candidate.centerBin));
    const std::int32_t half = candidate.binsBW / 2;
    mSpans.push_back({candidate.centerBin - half, candidate.centerBin + half, static_cast<std::int32_t>(j)});
  }
  // Two candidates never share both edges (that would need the same centre), so this order is total.
  std::sort(mSpans.begin(), mSpans.end(),
            [](const FilterSpan& a, const FilterSpan& b)
            { return a.left != b.left ? a.left < b.left : a.right < b.right; });

  if (mSpans.empty())
    return;
  std::int32_t representative = mSpans.front().candidate;
  std::int32_t clusterRight = mSpans.front().right;
  for (std::size_t s = 1; s < mSpans.size(); ++s)
  {
    const FilterSpan& span = mSpans[s];
    const FoundFilter& r = mCandidates[static_cast<std::size_t>(representative)];
    if (span.left > clusterRight)
    {
      // Past the cluster's right edge: the cluster is finished and this span starts the next.
      mFoundFilters.push_back(r);
      representative = span.candidate;
      clusterRight = span.right;
      continue;
    }
    // An overlapping span joins the cluster when it is close to the representative or reaches further right; the
    // stronger of the two then represents the cluster. Otherwise it lies inside the cluster without being close to its
    // representative and is dropped, whatever its level.
    const FoundFilter& q = mCandidates[static_cast<std::size_t>(span.candidate)];
    const bool close = std::abs(q.centerBin - r.centerBin) < minimumWidth(r.centerBin) + minimumWidth(q.centerBin);
    if (close || span.right > clusterRight)
    {
      if (q.level > r.level)
        representative = span.candidate;
      clusterRight = std::max(clusterRight, span.right);
    }
  }
  mFoundFilters.push_back(mCandidates[static_cast<std::size_t>(representative)]);
  for (FoundFilter& filter : mFoundFilters)
    filter.centerBin = bumpCentre(filter);

  // Equal levels in centre order, so that the same candidates always give the same list.
  std::sort(mFoundFilters.begin(), mFoundFilters.end(),
            [](const FoundFilter& a, const FoundFilter& b)
            { return a.level != b.level ? a.level > b.level : a.centerBin < b.centerBin; });
}

// Centroid passes over the held spectrum around the current centre, each within the filter's half width of it. A pass
// weighs the run of bins around the centre whose level lies above half the centre's, and whose held value is at most
// twice the centre's level, by how far they lie above that half. A run thus stops at a valley or at a stronger
// neighbouring peak. The passes repeat around the new centre until it stays put, at most four times.
//
// A peak whose run of held bins is no wider than the window's main lobe is one partial, and its held bins are exact.
// A broader one is a resonance of the input whose top the noise has shaped at the scale of the lobe: one held bin
// decides neither where its run ends nor its half level, so its levels are the held spectrum averaged over the lobe.
std::int32_t HarmonicFinder::bumpCentre(const FoundFilter& filter) const
{
  const std::int32_t halfWidth = filter.binsBW / 2;
  std::int32_t centre = filter.centerBin;
  const PeakRun heldRun = runAround(centre, halfWidth, false);
  const bool broad = heldRun.bins > 2 * kLobeRadius;
  PeakRun run = broad ? runAround(centre, halfWidth, true) : heldRun;
  for (int pass = 0; pass < 4 && run.weights > 0.0; ++pass)
  {
    const auto next = static_cast<std::int32_t>(std::lround(run.moments / run.weights));
    if (next == centre)
      break;
    centre = next;
    run = runAround(centre, halfWidth, broad);
  }
  return centre;
}

HarmonicFinder::PeakRun HarmonicFinder::runAround(std::int32_t centre, std::int32_t halfWidth, bool lobeMeans) const
{
  const std::int32_t lowest = std::max(0, centre - halfWidth);
  const std::int32_t highest = std::min(mNumBins - 1, centre + halfWidth);
  const double floor = 0.5 * levelAt(centre, lobeMeans);
  const double ceiling = 4.0 * floor;
  // The centre lies above half its own level by that half.
  PeakRun run{1, floor, floor * static_cast<double>(centre)};
  const auto take = [&](std::int32_t bin)
  {
    const double level = levelAt(bin, lobeMeans);
    if (!(level > floor && mPeakHold[static_cast<std::size_t>(bin)] <= ceiling))
      return false;
    ++run.bins;
    run.weights += level - floor;
    run.moments += (level - floor) * static_cast<double>(bin);
    return true;
  };
  for (std::int32_t bin = centre - 1; bin >= lowest && take(bin); --bin)
  {
  }
  for (std::int32_t bin = centre + 1; bin <= highest && take(bin); ++bin)
  {
  }
  return run;
}

double HarmonicFinder::levelAt(std::int32_t bin, bool lobeMean) const
{
  if (!lobeMean)
    return mPeakHold[static_cast<std::size_t>(bin)];
  const std::int32_t first = std::max(0, bin - kLobeRadius);
  const std::int32_t last = std::min(mNumBins - 1, bin + kLobeRadius);
  double sum = 0.0;
  for (std::int32_t b = first; b <= last; ++b)
    sum += mPeakHold[static_cast<std::size_t>(b)];
  return sum / static_cast<double>(last - first + 1);
}

std::int32_t HarmonicFinder::minimumWidth(std::int32_t centerBin) const
{
  const double width = std::ceil(static_cast<double>(centerBin) / mWidthDivisor);
  return width < static_cast<double>(kWidthLimit) ? static_cast<std::int32_t>(width) : kWidthLimit;
}
