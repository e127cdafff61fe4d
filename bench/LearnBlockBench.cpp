// The balance learner's `learn` on the audio thread over a whole 75 s learning run at 44.1 kHz, stereo,
// 512-frame blocks, timed block by block. Counters: worst_of_budget and mean_of_budget = the slowest and
// the mean block as a fraction of the block's real-time budget (512 / 44100 s; goal: worst at most 0.5);
// baseline_worst_of_budget = the same for a baseline measured in the same run, which records as a plain
// growing vector per channel with a block-list meter would; ratio = worst block / baseline's worst block.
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

// Times `learn` block by block over the run; `ready` runs untimed before each block and ends the run when
// it answers false.
template <class Ready, class Learn>
double worstBlockNs(std::vector<std::vector<double>>& input, Ready&& ready, Learn&& learn, double& meanNs)
{
  double worst = 0.0, total = 0.0;
  int blocks = 0;
  for (int64_t start = 0; start + kBlock <= kRunFrames; start += kBlock, ++blocks)
  {
    double* pointers[] = {input[0].data() + start, input[1].data() + start};
    if (!ready())
      break;
    const auto t0 = std::chrono::steady_clock::now();
    learn(pointers);
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    worst = std::max(worst, ns);
    total += ns;
  }
  meanNs = blocks > 0 ? total / blocks : 0.0;
  return worst;
}

void BM_LearnWorstBlockOfA75sRun(benchmark::State& state)
{
  auto input = makeInput();
  double worst = 0.0, mean = 0.0, baselineWorst = 0.0;
  std::ostringstream quiet;
  for (auto _ : state)
  {
    state.PauseTiming();
    GrowingRecording baseline;
    double baselineMean = 0.0;
    baselineWorst =
        std::max(baselineWorst, worstBlockNs(
                                    input, [] { return true; },
                                    [&](double* const* audio) { baseline.learn(audio, kBlock); }, baselineMean));

    BalanceLearner learner;
    learner.setWholeUnitRounding(false);
    learner.setMaxRecordedSamples(kRunFrames - kBlock);
    auto* coutBuffer = std::cout.rdbuf(quiet.rdbuf()); // the full-recording warning
    double runMean = 0.0;
    const double runWorst = worstBlockNs(
        input,
        [&]
        {
          // At real time the recording's reserve is seconds ahead; fed this much faster, the feed waits
          // for it between blocks, as real time would.
          while (learner.isLearning() && learner.getReservedFrames() < kBlock)
            std::this_thread::yield();
          return learner.isLearning();
        },
        [&](double* const* audio) { learner.learn(audio, kBlock); }, runMean);
    learner.reset(); // the 75 s analysis is the worker's, not the audio thread's
    std::cout.rdbuf(coutBuffer);
    quiet.str({});
    worst = std::max(worst, runWorst);
    mean = std::max(mean, runMean);
    state.ResumeTiming();
  }
  state.counters["worst_of_budget"] = worst / kBudgetNs;
  state.counters["mean_of_budget"] = mean / kBudgetNs;
  state.counters["baseline_worst_of_budget"] = baselineWorst / kBudgetNs;
  state.counters["ratio"] = baselineWorst > 0.0 ? worst / baselineWorst : 0.0;
}
} // namespace

BENCHMARK(BM_LearnWorstBlockOfA75sRun)->Iterations(3)->Unit(benchmark::kMillisecond);
