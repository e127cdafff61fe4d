// The balance learner's `learn` on the audio thread, two ways.
//
// BM_LearnBlockVsCopy: learn's mean block while it records, at blocks of 1, 32 and 512 frames at 48 kHz,
// against copying the same block into a recording of plain preallocated vectors (the least recording can
// cost). Counters: ratio = ours / the copy; ours_ns_per_block.
//
// BM_LearnWorstBlockOfA75sRun: learn over a whole 75 s learning run at 44.1 kHz, stereo,
// 512-frame blocks, timed block by block (each block's best of five runs). Counters: worst_of_budget and
// mean_of_budget = the slowest and the mean block as a fraction of the block's real-time budget
// (512 / 44100 s; goal: worst at most 0.5), worst_block its index (0 starts the recording, blocks - 1 hands
// it over); baseline_worst_of_budget = the same for a baseline measured in the same run, which records as
// a plain growing vector per channel with a block-list meter would; ratio = our worst / the baseline's.
#include "bench/BenchRatio.h"
#include "learning/AutoGain.h"
#include "learning/BalanceLearner.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <iostream>
#include <numbers>
#include <sstream>
#include <thread>
#include <vector>

namespace
{
constexpr int kRate = 44100;
constexpr int kBlock = 512;
constexpr int64_t kRunFrames = 75 * kRate;
constexpr double kBudgetNs = 1e9 * kBlock / kRate;

// The input of the whole run, block by block: a tone whose level rises by 0.2 dB per second, so that the
// integrated loudness, in tenths of a unit, never settles before the recording is full at 75 s.
std::vector<std::vector<double>> makeInput()
{
  const auto frames = static_cast<std::size_t>(kRunFrames + 4 * kBlock);
  std::vector<std::vector<double>> input(2, std::vector<double>(frames));
  for (std::size_t i = 0; i < frames; ++i)
  {
    const double t = static_cast<double>(i) / kRate;
    input[0][i] = std::pow(10.0, (-40.0 + 0.2 * t) / 20.0) * std::sin(2.0 * std::numbers::pi * 1000.0 * t);
    input[1][i] = 0.7 * input[0][i];
  }
  return input;
}

// What recording cost before: each channel a vector growing by doubling on the audio thread, and an
// integrated meter whose gated blocks live in a list that grows every 100 ms.
class GrowingRecording
{
public:
  GrowingRecording() : mChannels(2)
  {
    mMeter.setNumChannels(2);
    mMeter.prepare(kRate);
    mMeter.setGate(-100.0);
    mMeter.setTargetLoudness(-24.0);
  }
  void learn(double* const* audio, int32_t frames)
  {
    for (std::size_t c = 0; c < 2; ++c)
      mChannels[c].insert(mChannels[c].end(), audio[c], audio[c] + frames);
    mMeter.process(audio, frames);
    benchmark::DoNotOptimize(mMeter.getLastLoudness());
  }

private:
  std::vector<std::vector<double>> mChannels;
  AutoGainLUFSIntegrated mMeter;
};

// Times `learn` block by block over the run into `blockNs` (each block's best over the runs so far);
// `ready` runs untimed before each block and ends the run when it answers false.
template <class Ready, class Learn>
void timeBlocks(std::vector<std::vector<double>>& input, Ready&& ready, Learn&& learn, std::vector<double>& blockNs)
{
  std::size_t block = 0;
  for (int64_t start = 0; start + kBlock <= kRunFrames; start += kBlock, ++block)
  {
    double* pointers[] = {input[0].data() + start, input[1].data() + start};
    if (!ready())
      break;
    const auto t0 = std::chrono::steady_clock::now();
    learn(pointers);
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    if (block == blockNs.size())
      blockNs.push_back(ns);
    else
      blockNs[block] = std::min(blockNs[block], ns);
  }
}

// Worst block, its index and the mean of the blocks.
struct Figures
{
  double worstNs = 0.0, meanNs = 0.0;
  std::size_t worstBlock = 0;
};
Figures figuresOf(const std::vector<double>& blockNs)
{
  Figures f;
  for (std::size_t b = 0; b < blockNs.size(); ++b)
  {
    if (blockNs[b] > f.worstNs)
    {
      f.worstNs = blockNs[b];
      f.worstBlock = b;
    }
    f.meanNs += blockNs[b];
  }
  f.meanNs /= std::max<double>(1.0, static_cast<double>(blockNs.size()));
  return f;
}

// Every block's time is its best over the iterations: a block the scheduler happened to interrupt in one
// run is not held against the code, while a cost that comes with a block (a copy of the recording, an
// allocation, a thread start) shows in every run at the same block.
void BM_LearnWorstBlockOfA75sRun(benchmark::State& state)
{
  auto input = makeInput();
  std::vector<double> ours, baseline;
  std::ostringstream quiet;
  for (auto _ : state)
  {
    state.PauseTiming();
    GrowingRecording growing;
    timeBlocks(
        input, [] { return true; }, [&](double* const* audio) { growing.learn(audio, kBlock); }, baseline);

    BalanceLearner learner;
    learner.setWholeUnitRounding(false);
    learner.setMaxRecordedSamples(kRunFrames - kBlock);
    auto* coutBuffer = std::cout.rdbuf(quiet.rdbuf()); // the full-recording warning
    timeBlocks(
        input,
        [&]
        {
          // At real time the recording's reserve is seconds ahead; fed this much faster, the feed waits
          // for it between blocks, as real time would.
          while (learner.isLearning() && learner.getReservedFrames() < kBlock)
            std::this_thread::yield();
          return learner.isLearning();
        },
        [&](double* const* audio) { learner.learn(audio, kBlock); }, ours);
    learner.reset(); // the 75 s analysis is the worker's, not the audio thread's
    std::cout.rdbuf(coutBuffer);
    quiet.str({});
    state.ResumeTiming();
  }
  const Figures f = figuresOf(ours), b = figuresOf(baseline);
  state.counters["worst_of_budget"] = f.worstNs / kBudgetNs;
  state.counters["worst_block"] = static_cast<double>(f.worstBlock);
  state.counters["blocks"] = static_cast<double>(ours.size());
  state.counters["mean_of_budget"] = f.meanNs / kBudgetNs;
  state.counters["baseline_worst_of_budget"] = b.worstNs / kBudgetNs;
  state.counters["ratio"] = b.worstNs > 0.0 ? f.worstNs / b.worstNs : 0.0;
}
// Every timed pair feeds 10 ms of audio (at least one block). The input is a tone rising by 0.2 dB per
// second, so the loudness never settles; the learner starts again (untimed) every 20 s of recording.
void BM_LearnBlockVsCopy(benchmark::State& state)
{
  constexpr int kCopyRate = 48000;
  constexpr std::size_t kSpan = 20 * kCopyRate;
  const int frames = static_cast<int>(state.range(0));
  const int blocks = std::max(1, kCopyRate / 100 / frames);
  const auto pairFrames = static_cast<std::size_t>(blocks * frames);

  std::vector<std::vector<double>> input(2, std::vector<double>(kSpan + pairFrames));
  for (std::size_t i = 0; i < input[0].size(); ++i)
  {
    const double t = static_cast<double>(i) / kCopyRate;
    input[0][i] = std::pow(10.0, (-40.0 + 0.2 * t) / 20.0) * std::sin(2.0 * std::numbers::pi * 1000.0 * t);
    input[1][i] = 0.7 * input[0][i];
  }
  std::vector<std::vector<double>> copy(2, std::vector<double>(kSpan + pairFrames));

  BalanceLearner learner;
  learner.setWholeUnitRounding(false);
  learner.setSampleRate(kCopyRate);
  learner.setNumChannels(2);
  std::size_t at = 0;
  runRatio(
      state,
      [&]
      {
        if (at + pairFrames > kSpan || !learner.isLearning())
        {
          learner.reset();
          at = 0;
        }
        // At real time the recording's reserve is seconds ahead; fed this much faster, the feed lets it
        // catch up between pairs, as real time would.
        while (learner.getReservedFrames() < static_cast<int64_t>(pairFrames))
          std::this_thread::yield();
      },
      [&]
      {
        for (int b = 0; b < blocks; ++b)
          for (std::size_t c = 0; c < 2; ++c)
            std::copy_n(input[c].data() + at + static_cast<std::size_t>(b * frames), frames,
                        copy[c].data() + at + static_cast<std::size_t>(b * frames));
        benchmark::ClobberMemory();
      },
      [&]
      {
        for (int b = 0; b < blocks; ++b)
        {
          double* pointers[] = {input[0].data() + at + static_cast<std::size_t>(b * frames),
                                input[1].data() + at + static_cast<std::size_t>(b * frames)};
          learner.learn(pointers, frames);
        }
        at += pairFrames;
      });
  state.counters["ours_ns_per_block"] = state.counters["ours_ns"] / blocks;
}
} // namespace

BENCHMARK(BM_LearnBlockVsCopy)->Arg(1)->Arg(32)->Arg(512);
BENCHMARK(BM_LearnWorstBlockOfA75sRun)->Iterations(5)->Unit(benchmark::kMillisecond);
