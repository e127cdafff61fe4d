// Cost of a band's dynamics processor on stereo blocks at 88.2 kHz, as a ratio
// to a bare direct-form-II biquad over the same two channels, timed block for
// block interleaved in the same run.
//
//   ratio: BandDynamics time / bare biquad time for the same samples
#include "bench/BenchRatio.h"
#include "eq/BandDynamics.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <functional>
#include <vector>

namespace
{
constexpr double kRate = 88200;

// The baseline: one fixed biquad per channel, direct form II.
struct BareStereoBiquad
{
  double a1 = -1.9, a2 = 0.91, b0 = 1.01, b1 = -1.9, b2 = 0.9;
  double h[2][2] = {};

  [[gnu::noinline]] void process(double* const* channels, int n)
  {
    for (int ch = 0; ch < 2; ++ch)
    {
      double* x = channels[ch];
      double s1 = h[ch][0], s2 = h[ch][1];
      for (int i = 0; i < n; ++i)
      {
        const double w = x[i] - a1 * s1 - a2 * s2;
        const double y = b0 * w + b1 * s1 + b2 * s2;
        s2 = s1;
        s1 = w;
        x[i] = y;
      }
      h[ch][0] = s1;
      h[ch][1] = s2;
    }
  }
};

// Loud and quiet passages, so that the gain computer and both follower
// branches work.
void fillSignal(std::vector<double>& x, int channel)
{
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] = (i / 700 % 2 ? 1.2 : 0.1) * std::sin(0.031 * double(i) + channel) + 0.05 * std::sin(0.17 * double(i));
}

void compare(benchmark::State& state, const std::function<void(BandDynamics&)>& setUp)
{
  const int frames = int(state.range(0));
  BandDynamics dynamics(10, 100, 100, 5000);
  dynamics.setNumChannels(2);
  dynamics.setAutoKnee(false);
  dynamics.setKnee(0);
  dynamics.setRatio(10);
  dynamics.setSampleRate(kRate);
  dynamics.setThreshold(-12);
  dynamics.setAttack(5);
  dynamics.setRelease(80);
  setUp(dynamics);

  std::vector<double> source[2] = {std::vector<double>(frames), std::vector<double>(frames)};
  std::vector<double> a[2], b[2];
  for (int ch = 0; ch < 2; ++ch)
  {
    fillSignal(source[ch], ch);
    a[ch] = b[ch] = source[ch];
  }
  double* bareChannels[] = {a[0].data(), a[1].data()};
  double* channels[] = {b[0].data(), b[1].data()};
  BareStereoBiquad bare;

  runRatio(
      state,
      [&]
      {
        benchmark::ClobberMemory();
        for (int ch = 0; ch < 2; ++ch)
        {
          std::copy(source[ch].begin(), source[ch].end(), a[ch].begin());
          std::copy(source[ch].begin(), source[ch].end(), b[ch].begin());
        }
      },
      [&]
      {
        bare.process(bareChannels, frames);
        benchmark::DoNotOptimize(a[0].data());
      },
      [&]
      {
        dynamics.processBlock(channels, frames);
        benchmark::DoNotOptimize(b[0].data());
      });
  state.SetItemsProcessed(state.iterations() * frames);
}

void BandDynamicsPluginSetUp(benchmark::State& state)
{
  compare(state, [](BandDynamics&) {});
}

void BandDynamicsEveryMode(benchmark::State& state)
{
  compare(state,
          [](BandDynamics& d)
          {
            d.setDetectorMode(2);
            d.setRmsWindowMs(10);
            d.setDualRelease(true);
            d.setAutoAttack(true);
            d.setAutoRelease(true);
            d.setAutoThreshold(true);
            d.setAutoMakeup(true);
            d.setKnee(6);
          });
}

void BandDynamicsFeedback(benchmark::State& state)
{
  compare(state, [](BandDynamics& d) { d.setFeedbackDetection(true); });
}
} // namespace

// 512 frames fit the detector buffer; 4096 run as eight pieces of it.
BENCHMARK(BandDynamicsPluginSetUp)->Arg(512)->Arg(4096);
BENCHMARK(BandDynamicsEveryMode)->Arg(512)->Arg(4096);
BENCHMARK(BandDynamicsFeedback)->Arg(512);
