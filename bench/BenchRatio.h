#pragma once

#include <benchmark/benchmark.h>
#include <chrono>

// Runs a baseline and our code alternately in every iteration and reports both mean times and their
// ratio (ours / baseline), so that a noisy machine still yields a comparable figure. prepare runs untimed
// before every pair (to refill the buffers both work on, say).
template <class Prepare, class Baseline, class Ours>
void runRatio(benchmark::State& state, Prepare&& prepare, Baseline&& baseline, Ours&& ours)
{
  using Clock = std::chrono::steady_clock;
  double baselineNs = 0.0, oursNs = 0.0;
  for (auto _ : state)
  {
    prepare();
    const auto t0 = Clock::now();
    baseline();
    const auto t1 = Clock::now();
    ours();
    const auto t2 = Clock::now();
    baselineNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
    oursNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["baseline_ns"] = baselineNs / n;
  state.counters["ours_ns"] = oursNs / n;
  state.counters["ratio"] = baselineNs > 0.0 ? oursNs / baselineNs : 0.0;
}

template <class Baseline, class Ours> void runRatio(benchmark::State& state, Baseline&& baseline, Ours&& ours)
{
  const auto nothing = [] {};
  runRatio(state, nothing, baseline, ours);
}
