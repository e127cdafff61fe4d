// The plug-in's chain of 36 enabled bands at 88.2 kHz stereo:
//   settled   time of the chain / time of a bare cascade of 36 direct-form-II
//             biquads per channel on the same buffers (ratio), interleaved
//             block for block in the same run;
//   glide     the blocks right after prepare, while all 36 bands glide from
//             their design defaults, as a fraction of the block's real-time
//             duration (512 frames at 88.2 kHz = 5.8 ms); first block and the
//             worst block of the glide.
#include "bench/BenchRatio.h"
#include "eq/eqBand.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int kRate = 88200;
constexpr int kFrames = 512;
constexpr int kBands = 36;

// The typical mix: 27 corrective cuts, 6 balance bands (low shelf, four peaks,
// high shelf), the learned high-pass, the tilt and the 800 Hz band.
std::vector<std::unique_ptr<eqBand>> typicalChain()
{
  std::vector<std::unique_ptr<eqBand>> chain;
  auto add = [&](int type, int hz, double q, double gain)
  {
    auto band = std::make_unique<eqBand>();
    band->setEnabled(true);
    band->setType(type);
    band->setFrequency(hz);
    band->setQ(q);
    band->setGain(gain);
    band->setNumChannels(2);
    chain.push_back(std::move(band));
  };
  for (int i = 0; i < 27; ++i)
    add(kRbjBandShelf, static_cast<int>(80.0 * std::pow(1.2, i)), 2.0 + (i % 5), -2.0 - (i % 7));
  add(kRbjLowShelf, 200, 0.7, 2.0);
  add(kRbjBandShelf, 400, 1.0, -1.5);
  add(kRbjBandShelf, 800, 1.0, 1.0);
  add(kRbjBandShelf, 1600, 1.0, -0.5);
  add(kRbjBandShelf, 3200, 1.0, 1.5);
  add(kRbjHighShelf, 6400, 0.7, -2.0);
  add(kRbjHighPass, 40, 0.7, 0.0);
  add(kTilt, 1000, 1.0, 2.0);
  add(kRbjBandShelf, 800, 0.5, 3.0);
  return chain;
}

struct Stereo
{
  Stereo() : left(kFrames), right(kFrames) {}
  double** channels()
  {
    pointers[0] = left.data();
    pointers[1] = right.data();
    return pointers;
  }
  void fill(int block)
  {
    for (int i = 0; i < kFrames; ++i)
    {
      const double t = (block * kFrames + i) / double(kRate);
      left[i] = 0.3 * std::sin(6.283185307179586 * 220.0 * t) + 0.1 * std::sin(6.283185307179586 * 3100.0 * t);
      right[i] = 0.3 * std::sin(6.283185307179586 * 330.0 * t);
    }
  }
  std::vector<double> left, right;
  double* pointers[2] = {};
};

// The baseline: 36 fixed biquads per channel, direct form II, no offset.
struct BareCascade
{
  double h1[2][kBands] = {}, h2[2][kBands] = {};
  double a1 = -1.99, a2 = 0.9901, b0 = 1.001, b1 = -1.99, b2 = 0.99;

  [[gnu::noinline]] void process(double** channels, int frames)
  {
    const double c1 = a1, c2 = a2, d0 = b0, d1 = b1, d2 = b2;
    for (int ch = 0; ch < 2; ++ch)
      for (int s = 0; s < kBands; ++s)
      {
        double* x = channels[ch];
        double s1 = h1[ch][s], s2 = h2[ch][s];
        for (int i = 0; i < frames; ++i)
        {
          const double w = x[i] - c1 * s1 - c2 * s2;
          const double y = d0 * w + d1 * s1 + d2 * s2;
          s2 = s1;
          s1 = w;
          x[i] = y;
        }
        h1[ch][s] = s1;
        h2[ch][s] = s2;
      }
  }
};

void processChain(std::vector<std::unique_ptr<eqBand>>& chain, double** channels)
{
  for (auto& band : chain)
    if (band->isEnabled())
      band->process(channels, kFrames);
}

void eqBandChainSettled(benchmark::State& state)
{
  auto chain = typicalChain();
  for (auto& band : chain)
    band->prepare(kRate);
  Stereo ours, bare;
  for (int b = 0; b < kRate / kFrames + 2; ++b)
  {
    ours.fill(b);
    processChain(chain, ours.channels());
  }

  BareCascade cascade;
  int block = 0;
  runRatio(
      state,
      [&]
      {
        benchmark::ClobberMemory();
        ours.fill(block);
        bare.fill(block);
        ++block;
      },
      [&]
      {
        cascade.process(bare.channels(), kFrames);
        benchmark::DoNotOptimize(bare.left.data());
      },
      [&]
      {
        processChain(chain, ours.channels());
        benchmark::DoNotOptimize(ours.left.data());
      });
  const double blockNs = 1e9 * kFrames / kRate;
  state.counters["realtime_fraction"] = state.counters["ours_ns"] / blockNs;
}

void eqBandChainAfterPrepare(benchmark::State& state)
{
  auto chain = typicalChain();
  Stereo buffer;
  const double blockSeconds = double(kFrames) / kRate;
  const int glideBlocks = (kRate / 10 + kFrames - 1) / kFrames;
  double firstSum = 0.0, worst = 0.0;

  for (auto _ : state)
  {
    state.PauseTiming();
    for (auto& band : chain)
      band->prepare(kRate);
    state.ResumeTiming();
    for (int b = 0; b < glideBlocks; ++b)
    {
      buffer.fill(b);
      const auto t0 = Clock::now();
      processChain(chain, buffer.channels());
      benchmark::DoNotOptimize(buffer.left.data());
      const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
      if (b == 0)
        firstSum += seconds;
      worst = std::max(worst, seconds);
    }
  }
  state.counters["first_block_fraction"] = firstSum / double(state.iterations()) / blockSeconds;
  state.counters["worst_block_fraction"] = worst / blockSeconds;
}
} // namespace

BENCHMARK(eqBandChainSettled);
BENCHMARK(eqBandChainAfterPrepare)->Unit(benchmark::kMillisecond)->Iterations(20);
