#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

// One resonant peak kept by the harmonic finder. The plug-in turns the strongest of them into cut bands and the
// state chunk stores them under the same three names.
struct FoundFilter
{
  std::int32_t centerBin = 0; // bin index of the peak
  std::int32_t binsBW = 0;    // width in bins
  double level = 0.0;         // the peak's held magnitude, linear

  friend bool operator==(const FoundFilter&, const FoundFilter&) = default;
};

// The extent of one candidate during the merge sweep of an analysis.
struct FilterSpan
{
  std::int32_t left = 0;      // first bin, centre - width / 2
  std::int32_t right = 0;     // last bin, centre + width / 2
  std::int32_t candidate = 0; // index into the finder's candidates
};

// First phase of learning: holds the peak of every bin of the input's magnitude spectrum and, on request, finds the
// strongest bin, takes its harmonics as interval edges and keeps the isolated strong peaks that lie strictly between
// two neighbouring harmonics. The finder works on bin indices only and knows nothing of sample rates.
//
// Candidates accumulate from the first analysis after construction or reset: a peak keeps the narrowest width measured
// since it was first seen, and every analysis brings its level up to the held spectrum at its centre, so that levels
// and the dynamic threshold come from the same held spectrum. A found filter stands on the middle of the peak its
// strongest candidate sits on: across a broad resonance's top the held spectrum of a noisy input has its highest bin
// a few bins either side of the middle, wherever the noise happened to peak. Analyses stop changing anything 30 s
// after the first one.
//
// Threads: no lock and nothing atomic. The audio thread calls addSpectrum, analyze and the readers; reset and the
// state reader's setDynThreshold / clearFoundFilters / appendFoundFilter come from other threads and must be handed
// over between two audio blocks by the owner, never run while a block uses the finder.
//
// Real time: addSpectrum and analyze neither lock nor allocate. The candidate, span and result lists are reserved for
// one entry per bin at construction, which is as many as an analysis can ever produce.
class HarmonicFinder
{
public:
  // The harmonics of the strongest bin are held in a fixed table of this many entries.
  static constexpr std::int32_t kMaxHarmonics = 256;
  // The strongest bin is sought from this bin up. The input spectrum's Blackman-Harris window spreads DC over a main
  // lobe of bins 0 to 4, and any offset or low rumble peaks there; a "strongest frequency" in that lobe has its
  // harmonics in the lobe too and leaves no interval for a resonance.
  static constexpr std::int32_t kFirstPitchBin = 5;
  // The same window spreads a sine over this many bins either side of its own.
  static constexpr std::int32_t kLobeRadius = 4;
  // The dynamic threshold is this share of the held spectrum's mean.
  static constexpr double kThresholdShare = 0.3;
  // The smallest ratio of the dynamic threshold to a found filter's level that a finder of `numBins` bins can
  // give: a level is a held bin's value, every held bin counts in the mean, and the threshold never falls
  // (0.3 / 4096, 82.7 dB, for 4096 bins).
  static constexpr double lowestThresholdToLevel(std::int32_t numBins) { return kThresholdShare / numBins; }

  // Nanoseconds of a monotonic clock. The analysis window is timed with it; tests hand in a clock of their own.
  using MonotonicClock = std::function<std::int64_t()>;
  static std::int64_t steadyClockNanoseconds();

  // numBins: bins of every spectrum (4096 in the plug-in); a negative count is taken as 0.
  explicit HarmonicFinder(std::int32_t numBins, MonotonicClock clock = steadyClockNanoseconds);

  // Harmonics of the strongest bin that bound the intervals, kept within 1 to kMaxHarmonics; fewer than 2 leave no
  // interval and so yield no candidates. Default 5.
  void setNumHarmonics(std::int32_t numHarmonics);
  std::int32_t getNumHarmonics() const { return mNumHarmonics; }

  // A filter is at least ceil(centre bin / divisor) bins wide. Must be positive and finite; other values are ignored.
  // Default 48.
  void setWidthDivisor(double divisor);
  double getWidthDivisor() const { return mWidthDivisor; }

  std::int32_t getNumBins() const { return mNumBins; }

  // Raises the held spectrum with one magnitude spectrum (linear) and the dynamic threshold with 0.3 x the mean of the
  // held spectrum. The spectrum should hold at least getNumBins() values; bins it lacks keep their held value.
  // Non-finite magnitudes never enter the hold. Audio thread; real-time safe.
  void addSpectrum(std::span<const double> spectrum);

  // One analysis pass over the held spectrum; rebuilds the found filters from every candidate seen since the last
  // reset, strongest first. Does nothing once the window has passed, or while the threshold is 0.
  // Audio thread; real-time safe.
  void analyze();

  // Back to an empty finder whose window has not started; keeps the reserved room, so it allocates nothing. Called by
  // the learning restart on the editor thread: must not overlap a call on the audio thread.
  void reset();

  // Dynamic threshold, linear magnitude. It only rises through addSpectrum until reset or setDynThreshold (the state
  // reader's restore).
  double getDynThreshold() const { return mDynThreshold; }
  void setDynThreshold(double threshold)
  {
    mDynThreshold = threshold;
    ++mRevision;
  }

  // Result of the last analysis, strongest first; or what the state reader restored since.
  const std::vector<FoundFilter>& getFoundFilters() const { return mFoundFilters; }

  // The state reader's restore: empties the found filters, then appends the stored ones in their order. Neither
  // touches the candidates or the window; the next analysis within the window rebuilds the list from the candidates.
  void clearFoundFilters()
  {
    mFoundFilters.clear();
    ++mRevision;
  }
  void appendFoundFilter(const FoundFilter& filter)
  {
    mFoundFilters.push_back(filter);
    ++mRevision;
  }

  // An owner that runs the analyses on a second finder (on another thread) keeps this one as its view of the
  // results. revision counts the changes made from outside the analyses (reset, setDynThreshold,
  // clearFoundFilters, appendFoundFilter) and resets the resets, so that the owner can tell when the second
  // finder must follow; adoptResult takes the second finder's threshold and found filters without counting
  // as such a change. Real-time safe while the filters fit in the room reserved at construction (one per bin).
  std::uint32_t revision() const { return mRevision; }
  std::uint32_t resets() const { return mResets; }
  void adoptResult(double threshold, std::span<const FoundFilter> filters);

private:
  // Widths from ceil(centre / divisor) are held below this, so that spans and the closeness sum cannot overflow even
  // for a tiny divisor; any divisor of 1/4096 or more never reaches it with 4096 bins.
  static constexpr std::int32_t kWidthLimit = 1 << 24;

  bool windowHasPassed();
  std::int32_t findStrongestBin(double& sum);
  void keepIsolatedPeaks(double mean);
  void collectCandidates(std::int32_t strongestBin);
  void mergeSpans();
  std::int32_t minimumWidth(std::int32_t centerBin) const;
  // The middle of the peak the filter's centre bin sits on, within the filter's width around it: the centroid of the
  // bins around it that lie above half its level. A lone narrow peak keeps its bin.
  std::int32_t bumpCentre(const FoundFilter& filter) const;
  // The run of bins on either side of `centre`, within `halfWidth` of it, whose level lies above half the centre's
  // and whose held value is at most twice that level, each weighed by how far its level lies above that half.
  struct PeakRun
  {
    std::int32_t bins;
    double weights; // sum of the weights
    double moments; // sum of the weights times their bins
  };
  PeakRun runAround(std::int32_t centre, std::int32_t halfWidth, bool lobeMeans) const;
  // The held value of a bin, or with `lobeMean` the mean of the held values over the window's main lobe around it.
  double levelAt(std::int32_t bin, bool lobeMean) const;

  std::vector<FoundFilter> mCandidates;   // every candidate peak seen since the last reset
  std::vector<FoundFilter> mFoundFilters; // result of the last analysis, strongest first
  std::int32_t mNumBins;
  std::int32_t mNumHarmonics = 5;
  double mWidthDivisor = 48.0;
  bool mWindowEnabled = true;
  std::int32_t mWindowSeconds = 30;
  std::int64_t mWindowStart = 0; // ns of mClock at the first analysis since construction or reset
  bool mWindowStarted = false;
  std::vector<double> mPeakHold; // highest magnitude seen per bin
  std::vector<double> mWork;     // scratch copy of mPeakHold for the analysis
  double mDynThreshold = 0.0;
  std::uint32_t mRevision = 0;
  std::uint32_t mResets = 0;

  std::array<double, kMaxHarmonics> mHarmonics{}; // multiples of the strongest bin, as doubles
  std::vector<std::int32_t> mCandidateOfBin;      // index into mCandidates per bin, -1 when none
  std::vector<std::int32_t> mPeakBins;            // bins still non-zero after the peak test, ascending
  std::vector<FilterSpan> mSpans;
  MonotonicClock mClock;
};
