// Per-sample cost of the designs the band runs most, as a ratio to a bare
// direct-form-II biquad loop timed in the same run, block for block
// interleaved so that a noisy machine still compares like with like.
//
//   ratio: design time / bare biquad time for the same samples
#include "bench/BenchRatio.h"
#include "eq/dsp/Butterworth.h"
#include "eq/dsp/RBJ.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
using namespace Dsp;

constexpr int kBlock = 512;
constexpr double kRate = 88200;

// The baseline: one fixed biquad, direct form II, no offset, no glide.
struct BareBiquad
{
  double a1 = -1.9, a2 = 0.91, b0 = 1.01, b1 = -1.9, b2 = 0.9;
  double h1 = 0, h2 = 0;

  // Kept out of line, as the designs' loops are, so that the caller's timing
  // code cannot crowd its registers.
  [[gnu::noinline]] void process(double* x, int n)
  {
    const double c1 = a1, c2 = a2, d0 = b0, d1 = b1, d2 = b2;
    double s1 = h1, s2 = h2;
    for (int i = 0; i < n; ++i)
    {
      const double w = x[i] - c1 * s1 - c2 * s2;
      const double y = d0 * w + d1 * s1 + d2 * s2;
      s2 = s1;
      s1 = w;
      x[i] = y;
    }
    h1 = s1;
    h2 = s2;
  }
};

void fillSignal(std::vector<double>& x)
{
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] = 0.5 * std::sin(0.031 * double(i)) + 0.25 * std::sin(0.17 * double(i));
}

// Times design blocks against baseline blocks; gliding re-applies a changed
// gain before every block so that every sample configures the transition.
void compare(benchmark::State& state, Filter& design, int gainIndex, bool gliding)
{
  // Every block filters the same fresh signal, so that repeated filtering
  // never drives the buffers to infinities or denormals.
  std::vector<double> source(kBlock), a(kBlock), b(kBlock);
  fillSignal(source);
  double* channels[] = {b.data()};
  BareBiquad bare;
  bool up = false;

  runRatio(
      state,
      [&]
      {
        benchmark::ClobberMemory();
        if (gliding)
        {
          up = !up;
          design.setParam(gainIndex, up ? 6.0 : -6.0);
        }
        std::copy(source.begin(), source.end(), a.begin());
        std::copy(source.begin(), source.end(), b.begin());
      },
      [&]
      {
        bare.process(a.data(), kBlock);
        benchmark::DoNotOptimize(a.data());
      },
      [&]
      {
        design.processSamples(kBlock, channels);
        benchmark::DoNotOptimize(b.data());
      });
  state.counters["ns_per_sample"] = state.counters["ours_ns"] / kBlock;
  state.SetItemsProcessed(state.iterations() * kBlock);
}

std::unique_ptr<Filter> rbjBandShelf()
{
  auto f = std::make_unique<SmoothedFilterDesign<RBJ::Design::BandShelf, 1, DirectFormII>>(int(0.1 * kRate));
  f->applyParams({kRate, 1000, 3, 1});
  return f;
}

std::unique_ptr<Filter> butterworthBandShelf()
{
  auto f = std::make_unique<SmoothedFilterDesign<Butterworth::Design::BandShelf<8>, 1, DirectFormII>>(int(0.1 * kRate));
  f->applyParams({kRate, 8, 1000, 1000, 3});
  return f;
}

void RbjBandShelfSettled(benchmark::State& state)
{
  auto f = rbjBandShelf();
  compare(state, *f, 2, false);
}

void ButterworthBandShelf8Settled(benchmark::State& state)
{
  auto f = butterworthBandShelf();
  compare(state, *f, 4, false);
}

void RbjBandShelfGliding(benchmark::State& state)
{
  auto f = rbjBandShelf();
  compare(state, *f, 2, true);
}

void ButterworthBandShelf8Gliding(benchmark::State& state)
{
  auto f = butterworthBandShelf();
  compare(state, *f, 4, true);
}
} // namespace

BENCHMARK(RbjBandShelfSettled);
BENCHMARK(ButterworthBandShelf8Settled);
BENCHMARK(RbjBandShelfGliding);
BENCHMARK(ButterworthBandShelf8Gliding);
