// The short-term meter's cost per block against libebur128's own ebur128_add_frames_double on the same block
// (the library filtering and storing the audio, nothing read back), at blocks of 1, 32 and 512 frames and at
// 48 and 384 kHz; and a learner section's cost per sample against a bare direct-form-I loop. Each figure is
// the ratio ours / baseline of the counter "ratio"; ours_ns_per_block is the meter's mean block.
#include "bench/BenchRatio.h"
#include "learning/AutoGain.h"
#include "learning/BiquadSection.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <ebur128.h>
#include <numbers>
#include <vector>

namespace
{
constexpr int kRate = 48000;
constexpr int kBlock = 512;

std::vector<double> signal(std::size_t n, double frequency, int rate = kRate)
{
  std::vector<double> out(n);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = 0.1 * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate);
  return out;
}

// One continuous stereo stream fed block by block: each timed pair feeds 10 ms of audio (at least one block),
// so that a reading the meter makes once per stretch of audio is counted at its share.
void BM_ShortTermMeterVsAddFrames(benchmark::State& state)
{
  const int frames = static_cast<int>(state.range(0));
  const int rate = static_cast<int>(state.range(1));
  const int blocks = std::max(1, rate / 100 / frames);
  const auto total = static_cast<std::size_t>(blocks) * static_cast<std::size_t>(frames);
  auto left = signal(total, 1000.0, rate), right = signal(total, 1500.0, rate);
  std::vector<double> interleaved(2 * total);
  for (std::size_t i = 0; i < total; ++i)
  {
    interleaved[2 * i] = left[i];
    interleaved[2 * i + 1] = right[i];
  }

  ebur128_state* library = ebur128_init(2, static_cast<unsigned long>(rate), EBUR128_MODE_S);
  ebur128_set_channel(library, 0, EBUR128_LEFT);
  ebur128_set_channel(library, 1, EBUR128_RIGHT);
  AutoGainLUFSShortTerm meter;
  meter.setNumChannels(2);
  meter.prepare(rate);
  meter.reserveBlock(frames, 2);

  runRatio(
      state,
      [&]
      {
        for (int b = 0; b < blocks; ++b)
          ebur128_add_frames_double(library, interleaved.data() + 2 * static_cast<std::size_t>(b * frames),
                                    static_cast<std::size_t>(frames));
        benchmark::ClobberMemory();
      },
      [&]
      {
        for (int b = 0; b < blocks; ++b)
        {
          double* channels[] = {left.data() + b * frames, right.data() + b * frames};
          meter.process(channels, frames);
          benchmark::DoNotOptimize(meter.getLastLoudness());
        }
      });
  state.counters["ours_ns_per_block"] = state.counters["ours_ns"] / blocks;
  ebur128_destroy(&library);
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

BENCHMARK(BM_ShortTermMeterVsAddFrames)->ArgsProduct({{1, 32, 512}, {48000, 384000}});
BENCHMARK(BM_BiquadSectionVsBareLoop);
