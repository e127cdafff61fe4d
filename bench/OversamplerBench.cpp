// Cost of running a stereo block at twice the host rate (up-sample, the block function, down-sample) as a
// ratio to a plain copy of the same block, timed alternately in the same run. The block function only
// copies its inputs to its outputs, as the plug-in's chain does with no band enabled, so the figure is the
// oversampler's own share.
//
//   ratio: oversampled block time / copy time, for blocks of 64 and 512 frames
#include "bench/BenchRatio.h"
#include "platform/Oversampler.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

namespace
{
void copyBlock(double** inputs, double** outputs, int n)
{
  for (int ch = 0; ch < 2; ++ch)
    std::copy(inputs[ch], inputs[ch] + n, outputs[ch]);
}

void BM_OversamplerTwiceTheRate(benchmark::State& state)
{
  const int n = static_cast<int>(state.range(0));
  std::vector<double> left(static_cast<std::size_t>(n)), right(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
  {
    // A signal that never decays, so the filters never reach denormal values.
    left[static_cast<std::size_t>(i)] = 0.5 * std::sin(0.031 * i) + 0.25 * std::sin(1.7 * i);
    right[static_cast<std::size_t>(i)] = 0.5 * std::cos(0.029 * i);
  }
  std::vector<double> copyLeft(left.size()), copyRight(left.size()), outLeft(left.size()), outRight(left.size());
  double* in[] = {left.data(), right.data()};
  double* copied[] = {copyLeft.data(), copyRight.data()};
  double* out[] = {outLeft.data(), outRight.data()};

  Oversampler oversampler(Oversampler::Factor::k2x, 4, 2);
  oversampler.reset(n);
  const OversampledBlockFunction func = copyBlock;

  runRatio(
      state,
      [&]
      {
        copyBlock(in, copied, n);
        benchmark::DoNotOptimize(copied[0]);
        benchmark::ClobberMemory();
      },
      [&]
      {
        oversampler.processBlock(in, out, n, 2, 2, func);
        benchmark::DoNotOptimize(out[0]);
        benchmark::ClobberMemory();
      });
}
} // namespace

BENCHMARK(BM_OversamplerTwiceTheRate)->Arg(64)->Arg(512);
