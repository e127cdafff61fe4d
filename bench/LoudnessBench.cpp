// The short-term meter's block cost against libebur128 called directly on the same interleaved block, and
// a learner section's cost per sample against a bare direct-form-I loop. Each figure is the ratio
// ours / baseline of the counters "ratio" (targets: meter at most 1.15).
#include "bench/BenchRatio.h"
#include "learning/AutoGain.h"
#include "learning/BiquadSection.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <ebur128.h>
#include <numbers>
#include <vector>

namespace
{
constexpr int kRate = 48000;
constexpr int kBlock = 512;

std::vector<double> signal(std::size_t n, double frequency)
{
  std::vector<double> out(n);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = 0.1 * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / kRate);
  return out;
}

void BM_ShortTermMeterVsLibrary(benchmark::State& state)
{
  ebur128_state* st = ebur128_init(2, kRate, EBUR128_MODE_S);
  ebur128_set_channel(st, 0, EBUR128_LEFT);
  ebur128_set_channel(st, 1, EBUR128_RIGHT);
  AutoGainLUFSShortTerm meter;
  meter.setNumChannels(2);
  meter.prepare(kRate);
  meter.setTargetLoudness(-23.0);

  auto left = signal(kBlock, 1000.0), right = signal(kBlock, 1500.0);
  double* channels[] = {left.data(), right.data()};
  std::vector<double> interleaved(2 * kBlock);
  for (int i = 0; i < kBlock; ++i)
  {
    interleaved[2 * i] = left[i];
    interleaved[2 * i + 1] = right[i];
  }
  double loudness = 0.0;
  runRatio(
      state,
      [&]
      {
        ebur128_add_frames_double(st, interleaved.data(), kBlock);
        ebur128_loudness_shortterm(st, &loudness);
        benchmark::DoNotOptimize(loudness);
      },
      [&]
      {
        meter.process(channels, kBlock);
        benchmark::DoNotOptimize(meter.getOutputGain());
      });
  ebur128_destroy(&st);
}

void BM_BiquadSectionVsBareLoop(benchmark::State& state)
{
  BiquadSection section;
  section.setGain(6.0);
  section.setEnabled(true);
  const RBJ::BiquadFilter c = *section.stage(4, 0);
  auto left = signal(kBlock, 1000.0), right = signal(kBlock, 1500.0);
  auto bareLeft = left, bareRight = right;
  double* channels[] = {left.data(), right.data()};
  double* bareChannels[] = {bareLeft.data(), bareRight.data()};
  double h[2][4] = {};
  runRatio(
      state,
      [&]
      {
        for (int ch = 0; ch < 2; ++ch)
        {
          double* s = bareChannels[ch];
          double x1 = h[ch][0], x2 = h[ch][1], y1 = h[ch][2], y2 = h[ch][3];
          for (int i = 0; i < kBlock; ++i)
          {
            const double x = s[i];
            const double y = c.b2 * x2 + (c.b0 * x + c.b1 * x1) - c.a1 * y1 - c.a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            s[i] = y;
          }
          h[ch][0] = x1, h[ch][1] = x2, h[ch][2] = y1, h[ch][3] = y2;
        }
        benchmark::ClobberMemory();
      },
      [&]
      {
        section.process(channels, kBlock);
        benchmark::ClobberMemory();
      });
  state.counters["ours_ns_per_sample"] = state.counters["ours_ns"] / (2.0 * kBlock);
}
} // namespace

BENCHMARK(BM_ShortTermMeterVsLibrary);
BENCHMARK(BM_BiquadSectionVsBareLoop);
