// The balance learner's worker over a 60 s stereo recording at 44.1 kHz, against the sum of its parts run
// by hand in the same iteration: six passes of the seven sections and a fresh integrated meter over the
// recording, plus the spectrum frames. Counters: ratio = worker / parts done in the worker's pieces (1.0
// means the worker adds nothing around the work itself); ratio_to_whole = worker / parts done as whole
// copies fed to the meter in one call; peak_extra_x = the worker's peak extra heap as a multiple of the
// recording's size (goal: at most 2).
#include "learning/AutoGain.h"
#include "learning/BalanceAnalysis.h"
#include "learning/BalanceLearner.h"
#include "learning/BiquadSection.h"
#include "platform/FFT.h"

#include <array>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <iostream>
#include <malloc.h>
#include <numbers>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

namespace
{
constexpr int kRate = 44100;
constexpr double kSeconds = 60.0;

using Recording = std::vector<std::vector<double>>;

// Something like music: a few partials and a little noise, different on each side.
Recording makeRecording()
{
  const auto frames = static_cast<std::size_t>(kSeconds * kRate);
  Recording recording(2, std::vector<double>(frames));
  std::mt19937 engine(42);
  std::normal_distribution<double> noise(0.0, 0.01);
  for (std::size_t i = 0; i < frames; ++i)
  {
    const double t = static_cast<double>(i) / kRate;
    const double tone = 0.2 * std::sin(2 * std::numbers::pi * 220 * t) +
                        0.1 * std::sin(2 * std::numbers::pi * 660 * t) +
                        0.05 * std::sin(2 * std::numbers::pi * 2500 * t);
    recording[0][i] = tone + noise(engine);
    recording[1][i] = 0.8 * tone + noise(engine);
  }
  return recording;
}

std::size_t heapInUse()
{
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Samples the heap in use while the worker runs and keeps the largest figure.
class PeakSampler
{
public:
  PeakSampler() : mPeak(heapInUse()), mThread([this] { run(); }) {}
  ~PeakSampler() { stop(); }
  std::size_t stop()
  {
    mStop = true;
    if (mThread.joinable())
      mThread.join();
    return mPeak;
  }

private:
  void run()
  {
    while (!mStop)
    {
      mPeak = std::max(mPeak.load(), heapInUse());
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  std::atomic<std::size_t> mPeak;
  std::atomic<bool> mStop{false};
  std::thread mThread;
};

// The parts: what the worker must do at the least, written out plainly. With `pieceFrames` equal to the
// recording's length each pass filters one whole copy and feeds the meter in one call; with a smaller
// figure it works a piece at a time, as the worker does.
void runParts(const Recording& recording, Recording& copy, std::size_t pieceFrames)
{
  const std::size_t frames = recording[0].size();
  std::array<BiquadSection, 7> sections;
  const int32_t types[] = {2, 6, 4, 4, 4, 4, 8};
  const int32_t frequencies[] = {30, 200, 400, 800, 1600, 3200, 6400};
  for (std::size_t s = 0; s < sections.size(); ++s)
  {
    sections[s].setSampleRate(kRate);
    sections[s].setType(types[s]);
    sections[s].setFrequency(frequencies[s]);
    sections[s].setQ(s == 0 || s == 1 || s == 6 ? 0.7 : 0.5);
    sections[s].setEnabled(true);
  }
  for (int pass = 0; pass < 6; ++pass)
  {
    AutoGainLUFSIntegrated meter;
    meter.setNumChannels(2);
    meter.prepare(kRate);
    for (std::size_t start = 0; start < frames; start += pieceFrames)
    {
      const std::size_t count = std::min(pieceFrames, frames - start);
      for (std::size_t c = 0; c < 2; ++c)
        std::copy_n(recording[c].begin() + static_cast<std::ptrdiff_t>(start), count, copy[c].begin());
      double* channels[] = {copy[0].data(), copy[1].data()};
      for (auto& section : sections)
        section.process(channels, static_cast<int32_t>(count));
      meter.process(channels, static_cast<int32_t>(count));
    }
    benchmark::DoNotOptimize(meter.getLoudness());
  }

  constexpr int n = 4096;
  std::vector<FFTComplex> bins(n), scratch(n);
  double largest = 0.0;
  for (std::size_t start = 0; start + n <= frames; start += n)
  {
    for (int k = 0; k < n; ++k)
      bins[static_cast<std::size_t>(k)] =
          FFTComplex(static_cast<float>((recording[0][start + static_cast<std::size_t>(k)] +
                                         recording[1][start + static_cast<std::size_t>(k)]) *
                                        BalanceAnalysis::hannWindow(k, n)),
                     0.0f);
    FFT::forward(bins.data(), n, scratch.data());
    for (int k = 0; k < n / 2; ++k)
      largest = std::max(largest, static_cast<double>(std::abs(bins[static_cast<std::size_t>(k)])));
  }
  benchmark::DoNotOptimize(largest);
}

void BM_BalanceWorkerVsParts(benchmark::State& state)
{
  const Recording recording = makeRecording();
  const double recordingBytes = 2.0 * static_cast<double>(recording[0].size()) * sizeof(double);
  Recording copy = recording;
  FFT::init();

  double workerNs = 0.0, partsNs = 0.0, wholePartsNs = 0.0, peakExtra = 0.0;
  std::ostringstream quiet;
  for (auto _ : state)
  {
    const auto tw = std::chrono::steady_clock::now();
    runParts(recording, copy, recording[0].size());
    const auto t0 = std::chrono::steady_clock::now();
    runParts(recording, copy, 1 << 16);
    const auto t1 = std::chrono::steady_clock::now();

    state.PauseTiming();
    BalanceLearner learner;
    learner.setTimeout(false, 30);
    learner.loadRecording(recording);
    auto* coutBuffer = std::cout.rdbuf(quiet.rdbuf()); // the worker's progress lines
    const std::size_t before = heapInUse();
    state.ResumeTiming();

    PeakSampler sampler;
    const auto t2 = std::chrono::steady_clock::now();
    learner.startRun();
    while (learner.isLearning())
      std::this_thread::yield();
    const auto t3 = std::chrono::steady_clock::now();
    const std::size_t peak = sampler.stop();

    std::cout.rdbuf(coutBuffer);
    quiet.str({});
    wholePartsNs += std::chrono::duration<double, std::nano>(t0 - tw).count();
    partsNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
    workerNs += std::chrono::duration<double, std::nano>(t3 - t2).count();
    peakExtra = std::max(peakExtra, static_cast<double>(peak > before ? peak - before : 0));
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["parts_ms"] = partsNs / n / 1e6;
  state.counters["worker_ms"] = workerNs / n / 1e6;
  state.counters["whole_parts_ms"] = wholePartsNs / n / 1e6;
  state.counters["ratio"] = workerNs / partsNs;
  state.counters["ratio_to_whole"] = workerNs / wholePartsNs;
  state.counters["peak_extra_x"] = peakExtra / recordingBytes;
}
} // namespace

BENCHMARK(BM_BalanceWorkerVsParts)->Iterations(3)->Unit(benchmark::kMillisecond);
