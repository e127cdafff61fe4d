// Cost of the harmonic phase's per-block work: HarmonicFinder::addSpectrum + analyze on 4096-bin spectra, as the
// plug-in runs it at 44100 Hz with 512-frame blocks (a new spectrum every fourth block, the same one fed in between).
// The finder first goes through a whole 30 s window of blocks, so the figure is taken with every candidate a run
// gathers. Reported: microseconds per block, and the ratio to one plain peak-hold pass over the same bins measured in
// the same run.

#include "learning/HarmonicFinder.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace
{
constexpr std::int32_t kBins = 4096;
constexpr int kBlocksPerSpectrum = 4; // 2048 samples between spectra / 512 frames per block
constexpr int kBlocksInWindow = 2584; // 30 s at 44100 Hz in 512-frame blocks
constexpr int kSpectraInWindow = kBlocksInWindow / kBlocksPerSpectrum;

using Spectra = std::vector<std::vector<double>>;

// Adds a window main lobe (about four bins either side, as the Blackman-Harris window gives) centred on position.
void addLobe(std::vector<double>& spectrum, double position, double amplitude)
{
  for (int k = static_cast<int>(position) - 3; k <= static_cast<int>(position) + 4; ++k)
  {
    const double distance = std::abs(k - position);
    if (k >= 0 && k < kBins && distance < 4.0)
      spectrum[static_cast<std::size_t>(k)] += amplitude * 0.5 * (1.0 + std::cos(std::numbers::pi * distance / 4.0));
  }
}

// A sung vowel: harmonics of a fundamental near 110 Hz with a little vibrato, a formant-like envelope, three
// resonances of the room, and a noise floor that differs from spectrum to spectrum.
Spectra voicedSpectra()
{
  std::mt19937 random(1);
  std::uniform_real_distribution<double> jitter(0.2, 1.8);
  Spectra spectra(kSpectraInWindow, std::vector<double>(kBins));
  for (int n = 0; n < kSpectraInWindow; ++n)
  {
    std::vector<double>& spectrum = spectra[static_cast<std::size_t>(n)];
    for (std::int32_t k = 0; k < kBins; ++k)
      spectrum[static_cast<std::size_t>(k)] = 2e-4 / (1.0 + k / 200.0) * jitter(random);
    const double fundamental = 20.5 + 0.4 * std::sin(n * 0.2);
    for (int h = 1; h * fundamental < kBins - 8; ++h)
    {
      const double formant = 1.0 + 2.0 * std::exp(-std::pow((h * fundamental - 130.0) / 40.0, 2.0));
      addLobe(spectrum, h * fundamental, 0.3 / h * formant);
    }
    for (const double resonance : {437.3, 1210.6, 2333.1})
      addLobe(spectrum, resonance, 0.02 * jitter(random));
  }
  return spectra;
}

// A chord progression: a new three-note chord every two seconds, each note with its harmonics. The held spectrum
// gathers the harmonics of every chord, most of them between the harmonics of the strongest bin, so the candidate
// lists and their sorts are far longer than for one voice.
Spectra chordSpectra()
{
  std::mt19937 random(2);
  std::uniform_real_distribution<double> jitter(0.2, 1.8);
  // Fundamentals in bins of 44100 / 8192 Hz: C, F, G, A minor and E minor triads around middle C.
  const double chords[][3] = {{48.6, 61.2, 72.8}, {64.9, 81.8, 97.2}, {72.8, 91.7, 109.1}, {81.8, 97.2, 121.5},
                              {61.2, 72.8, 91.7}, {48.6, 64.9, 81.8}, {54.5, 64.9, 81.8},  {36.4, 45.9, 54.5}};
  constexpr int kSpectraPerChord = 2 * 44100 / 2048;
  Spectra spectra(kSpectraInWindow, std::vector<double>(kBins));
  for (int n = 0; n < kSpectraInWindow; ++n)
  {
    std::vector<double>& spectrum = spectra[static_cast<std::size_t>(n)];
    for (std::int32_t k = 0; k < kBins; ++k)
      spectrum[static_cast<std::size_t>(k)] = 2e-4 / (1.0 + k / 200.0) * jitter(random);
    for (const double fundamental : chords[n / kSpectraPerChord % 8])
      for (int h = 1; h * fundamental < kBins - 8; ++h)
        addLobe(spectrum, h * fundamental, 0.2 / h * jitter(random));
  }
  return spectra;
}

// A stress case rather than music: a comb of isolated peaks on every 12th bin (as many as mean + 3 sd lets through)
// with a strongest bin whose 30 harmonics span the whole spectrum, so about 330 peaks are candidates in every pass.
Spectra combSpectra()
{
  std::mt19937 random(3);
  std::uniform_real_distribution<double> jitter(0.9, 1.0);
  Spectra spectra(kSpectraInWindow, std::vector<double>(kBins));
  for (auto& spectrum : spectra)
  {
    for (std::int32_t k = 5; k < kBins; k += 12)
      spectrum[static_cast<std::size_t>(k)] = 0.1 * jitter(random);
    spectrum[131] = 0.2;
  }
  return spectra;
}

// The baseline: one pass over the bins that any per-block use of a spectrum costs, a peak hold with its sum.
double peakHoldPass(std::vector<double>& hold, const std::vector<double>& spectrum)
{
  double sum = 0.0;
  for (std::size_t i = 0; i < hold.size(); ++i)
  {
    hold[i] = std::max(hold[i], spectrum[i]);
    sum += hold[i];
  }
  return sum;
}

void finderBlock(benchmark::State& state, const Spectra& spectra)
{
  // A clock that stands still keeps the window open however long the benchmark runs.
  HarmonicFinder finder(kBins, [] { return std::int64_t{0}; });
  finder.setNumHarmonics(30);
  finder.setWidthDivisor(8.0);
  for (int block = 0; block < kBlocksInWindow; ++block)
  {
    finder.addSpectrum(spectra[static_cast<std::size_t>(block / kBlocksPerSpectrum)]);
    finder.analyze();
  }

  // Like the plug-in, the finder reads one input-spectrum buffer that is refilled every fourth block; the refill is
  // not timed, only addSpectrum + analyze (and, for the baseline, its one pass).
  using Clock = std::chrono::steady_clock;
  std::vector<double> input(kBins);
  std::size_t block = 0;
  double finderSeconds = 0.0;
  for (auto _ : state)
  {
    if (block % kBlocksPerSpectrum == 0)
      input = spectra[block / kBlocksPerSpectrum % spectra.size()];
    const auto start = Clock::now();
    finder.addSpectrum(input);
    finder.analyze();
    benchmark::DoNotOptimize(finder.getFoundFilters().data());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    finderSeconds += seconds;
    ++block;
  }

  // Baseline in the same run, over the same number of blocks and the same spectra.
  std::vector<double> hold(kBins, 0.0);
  double baselineSeconds = 0.0;
  for (std::size_t b = 0; b < block; ++b)
  {
    if (b % kBlocksPerSpectrum == 0)
      input = spectra[b / kBlocksPerSpectrum % spectra.size()];
    const auto start = Clock::now();
    benchmark::DoNotOptimize(peakHoldPass(hold, input));
    baselineSeconds += std::chrono::duration<double>(Clock::now() - start).count();
  }

  const auto blocks = static_cast<double>(std::max<std::size_t>(block, 1));
  state.counters["us_per_block"] = finderSeconds / blocks * 1e6;
  state.counters["baseline_us"] = baselineSeconds / blocks * 1e6;
  state.counters["ratio_to_pass"] = baselineSeconds > 0.0 ? finderSeconds / baselineSeconds : 0.0;
  state.counters["found"] = static_cast<double>(finder.getFoundFilters().size());
}

void BM_HarmonicFinderBlockVoiced(benchmark::State& state)
{
  static const Spectra spectra = voicedSpectra();
  finderBlock(state, spectra);
}

void BM_HarmonicFinderBlockChords(benchmark::State& state)
{
  static const Spectra spectra = chordSpectra();
  finderBlock(state, spectra);
}

void BM_HarmonicFinderBlockDenseComb(benchmark::State& state)
{
  static const Spectra spectra = combSpectra();
  finderBlock(state, spectra);
}
} // namespace

BENCHMARK(BM_HarmonicFinderBlockVoiced)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HarmonicFinderBlockChords)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HarmonicFinderBlockDenseComb)->UseManualTime()->Unit(benchmark::kMicrosecond);
