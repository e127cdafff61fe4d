// The plug-in's whole block path at 44.1 kHz, stereo, 512 frames, idle (not learning), with "Brightness"
// and "VShape" moved off 0 dB, timed alternately with the same work in the same run:
//
//   BM_PluginBlockIdle/editor:0 ratio: whole block as a real-time host runs it, no editor open (the framework's
//                             conversion, histories, learned-gain refresh, oversampler, band chain; no spectra,
//                             which nobody reads) / the band chain alone (the two enabled bands over two
//                             512-frame halves at 88.2 kHz, as the oversampler's block function runs them)
//   BM_PluginBlockIdle/editor:1 ratio: the same with an editor showing the spectra: every 4th block asks the
//                             analysis thread for both (whose work is not timed here: it runs on its own
//                             thread) / the band chain alone
//   BM_PluginFirstBlock       ratio: the first block after the host's set-up for a new rate (44.1 and 48 kHz
//                             alternately; the set-up itself untimed) / a block of an instance that has run for
//                             a while. Near 1 when the set-up has prepared everything the block needs, plus
//                             what the caches the set-up left cold cost (the block after it is about 1).
//   BM_PluginOversamplerShare ratio: the oversampler with a copying block function / the whole block: the
//                             oversampler's share of the block path
//   BM_PluginConstantLoudness ratio: a 512-frame block at 384 kHz with "Constant loudness" on / what its two
//                             meters need of libebur128 (for each: the block added, one short-term read).
//                             A read sums the whole 3 s window, so reading a meter twice shows as about 2.
//   BM_PluginSpectraOnDenormals ratio: a 2048-frame block rendered offline with an editor open (each one takes both
//                             spectra itself) from a 32-bit host whose
//                             input, and so both histories, hold numbers in single precision's denormal range /
//                             the same block on a signal of normal level. About 1 when the block flushes
//                             denormals; many times that when the spectra's transforms compute on them.
#include "bench/BenchRatio.h"
#include "platform/HostDriver.h"
#include "plugin/QuilloTarvel.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <ebur128.h>
#include <limits>
#include <memory>
#include <vector>

namespace
{
constexpr int kFrames = 512;

// The plug-in with the editor hook that tells it a page shows the spectra.
class EditorPlugin final : public QuilloTarvel
{
public:
  using QuilloTarvel::QuilloTarvel;
  static Plugin* Create(const InstanceInfo& info) { return new EditorPlugin(info); }
  using QuilloTarvel::SetEditorReadsSpectra;
};
constexpr double kRate = 44100.0;

struct Signal
{
  Signal()
  {
    for (int i = 0; i < kFrames; ++i)
    {
      // A signal that never decays, so no filter reaches denormal values.
      left[i] = 0.5 * std::sin(0.031 * i) + 0.25 * std::sin(1.7 * i);
      right[i] = 0.5 * std::cos(0.029 * i);
    }
  }
  std::vector<double> left = std::vector<double>(kFrames), right = std::vector<double>(kFrames);
  std::vector<double> outLeft = std::vector<double>(kFrames), outRight = std::vector<double>(kFrames);
  const double* in[2] = {left.data(), right.data()};
  double* out[2] = {outLeft.data(), outRight.data()};
};

// A new instance at 44.1 kHz, stereo, rendering in real time, learning stopped, "Brightness" 50 % and "VShape"
// 50 %, with or without an editor showing the spectra.
std::unique_ptr<HostDriver> IdlePlugin(Signal& signal, bool editorOpen = false)
{
  auto driver = std::make_unique<HostDriver>(&EditorPlugin::Create);
  static_cast<EditorPlugin&>(driver->GetPlugin()).SetEditorReadsSpectra(editorOpen);
  driver->SetRenderingOffline(false);
  driver->SetChannels(2, 2);
  driver->SetupProcessing(kRate, kFrames);
  driver->SetParameterPlain(2, 50.0);
  driver->SetParameterPlain(3, 50.0);
  static_cast<QuilloTarvel&>(driver->GetPlugin()).StopLearning();
  for (int b = 0; b < 8; ++b)
    driver->Process(signal.in, signal.out, kFrames);
  return driver;
}

// The chain's two enabled bands as the plug-in sets them, at the working rate.
struct ChainAlone
{
  ChainAlone()
  {
    tilt.setEnabled(true);
    tilt.setType(kTilt);
    tilt.setGain(3.0);
    peak.setEnabled(true);
    peak.setQ(0.5);
    peak.setFrequency(800);
    peak.setGain(4.5);
    tilt.prepare(static_cast<int>(kRate) * 2);
    peak.prepare(static_cast<int>(kRate) * 2);
  }
  void run(Signal& signal)
  {
    std::copy(signal.left.begin(), signal.left.end(), up[0].begin());
    std::copy(signal.right.begin(), signal.right.end(), up[1].begin());
    std::copy(signal.left.begin(), signal.left.end(), up[0].begin() + kFrames);
    std::copy(signal.right.begin(), signal.right.end(), up[1].begin() + kFrames);
    for (int half = 0; half < 2; ++half)
    {
      double* channels[2] = {up[0].data() + half * kFrames, up[1].data() + half * kFrames};
      tilt.process(channels, kFrames);
      peak.process(channels, kFrames);
    }
  }
  eqBand tilt, peak;
  std::vector<double> up[2] = {std::vector<double>(2 * kFrames), std::vector<double>(2 * kFrames)};
};

void BM_PluginBlockIdle(benchmark::State& state)
{
  Signal signal;
  auto driver = IdlePlugin(signal, state.range(0) != 0);
  ChainAlone chain;
  runRatio(
      state,
      [&]
      {
        chain.run(signal);
        benchmark::DoNotOptimize(chain.up[0].data());
        benchmark::ClobberMemory();
      },
      [&]
      {
        driver->Process(signal.in, signal.out, kFrames);
        benchmark::DoNotOptimize(signal.out[0]);
        benchmark::ClobberMemory();
      });
}

void BM_PluginFirstBlock(benchmark::State& state)
{
  Signal signal;
  auto steady = IdlePlugin(signal);
  auto fresh = IdlePlugin(signal);
  bool higher = false;
  runRatio(
      state,
      [&]
      {
        higher = !higher;
        fresh->SetupProcessing(higher ? 48000.0 : kRate, kFrames);
      },
      [&]
      {
        steady->Process(signal.in, signal.out, kFrames);
        benchmark::DoNotOptimize(signal.out[0]);
        benchmark::ClobberMemory();
      },
      [&]
      {
        fresh->Process(signal.in, signal.out, kFrames);
        benchmark::DoNotOptimize(signal.out[0]);
        benchmark::ClobberMemory();
      });
}

void BM_PluginOversamplerShare(benchmark::State& state)
{
  Signal signal;
  auto driver = IdlePlugin(signal);
  Oversampler oversampler(Oversampler::Factor::k2x, 4, 2);
  oversampler.reset(kFrames);
  std::vector<double> l(kFrames), r(kFrames), ol(kFrames), orr(kFrames);
  double* in[2] = {l.data(), r.data()};
  double* out[2] = {ol.data(), orr.data()};
  const OversampledBlockFunction copy = [](double** inputs, double** outputs, int n)
  {
    for (int ch = 0; ch < 2; ++ch)
      std::copy(inputs[ch], inputs[ch] + n, outputs[ch]);
  };
  runRatio(
      state,
      [&]
      {
        driver->Process(signal.in, signal.out, kFrames);
        benchmark::DoNotOptimize(signal.out[0]);
        benchmark::ClobberMemory();
      },
      [&]
      {
        std::copy(signal.left.begin(), signal.left.end(), l.begin());
        std::copy(signal.right.begin(), signal.right.end(), r.begin());
        oversampler.processBlock(in, out, kFrames, 2, 2, copy);
        benchmark::DoNotOptimize(out[0]);
        benchmark::ClobberMemory();
      });
}
void BM_PluginConstantLoudness(benchmark::State& state)
{
  // Above 48 kHz the chain runs at the host rate; at the highest rate the meters' reads weigh most.
  constexpr double kHighRate = 384000.0;
  Signal signal;
  HostDriver driver(&CreatePluginInstance);
  driver.SetRenderingOffline(false);
  driver.SetChannels(2, 2);
  driver.SetupProcessing(kHighRate, kFrames);
  driver.SetParameterPlain(4, 1.0);
  static_cast<QuilloTarvel&>(driver.GetPlugin()).StopLearning();

  ebur128_state* meters[2] = {ebur128_init(2, static_cast<unsigned long>(kHighRate), EBUR128_MODE_S),
                              ebur128_init(2, static_cast<unsigned long>(kHighRate), EBUR128_MODE_S)};
  std::vector<double> interleaved(2 * kFrames);
  for (int i = 0; i < kFrames; ++i)
  {
    interleaved[2 * i] = signal.left[i];
    interleaved[2 * i + 1] = signal.right[i];
  }
  // Three seconds first, so that every read sums a full window on both sides.
  for (int played = 0; played < 3 * kHighRate; played += kFrames)
  {
    driver.Process(signal.in, signal.out, kFrames);
    for (ebur128_state* meter : meters)
      ebur128_add_frames_double(meter, interleaved.data(), kFrames);
  }
  double loudness = 0.0;
  runRatio(
      state,
      [&]
      {
        for (ebur128_state* meter : meters)
        {
          ebur128_add_frames_double(meter, interleaved.data(), kFrames);
          ebur128_loudness_shortterm(meter, &loudness);
          benchmark::DoNotOptimize(loudness);
        }
      },
      [&]
      {
        driver.Process(signal.in, signal.out, kFrames);
        benchmark::DoNotOptimize(signal.out[0]);
        benchmark::ClobberMemory();
      });
  for (ebur128_state*& meter : meters)
    ebur128_destroy(&meter);
}

void BM_PluginSpectraOnDenormals(benchmark::State& state)
{
  // A spectrum every 2048 samples: every block of this size takes both.
  constexpr int kSpectraFrames = 2048;
  struct Host
  {
    explicit Host(float (*sample)(int i, int ch))
    {
      for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < kSpectraFrames; ++i)
          buffers[ch][static_cast<std::size_t>(i)] = sample(i, ch);
      driver.SetChannels(2, 2);
      driver.SetupProcessing(kRate, kSpectraFrames);
      static_cast<QuilloTarvel&>(driver.GetPlugin()).StopLearning();
      static_cast<EditorPlugin&>(driver.GetPlugin()).SetEditorReadsSpectra(true);
      // Fills both 8192-sample histories with the signal.
      for (int b = 0; b < 8; ++b)
        play();
    }
    void play()
    {
      driver.Process(in, out, kSpectraFrames);
      benchmark::DoNotOptimize(out[0]);
      benchmark::ClobberMemory();
    }
    HostDriver driver{&EditorPlugin::Create};
    std::vector<float> buffers[4] = {std::vector<float>(kSpectraFrames), std::vector<float>(kSpectraFrames),
                                     std::vector<float>(kSpectraFrames), std::vector<float>(kSpectraFrames)};
    const float* in[2] = {buffers[0].data(), buffers[1].data()};
    float* out[2] = {buffers[2].data(), buffers[3].data()};
  };
  Host normal([](int i, int ch)
              { return static_cast<float>(0.5 * std::sin((0.031 + 0.002 * ch) * i) + 0.1 * std::sin(1.7 * i)); });
  // What a tail fading into silence leaves: the smallest denormals and a quarter of the smallest normal number.
  Host denormal(
      [](int i, int ch) {
        return (i + ch) % 2 == 0 ? std::numeric_limits<float>::denorm_min() * 3
                                 : -std::numeric_limits<float>::min() / 4;
      });
  runRatio(
      state, [&] { normal.play(); }, [&] { denormal.play(); });
}
} // namespace

BENCHMARK(BM_PluginBlockIdle)->ArgName("editor")->Arg(0)->Arg(1);
BENCHMARK(BM_PluginFirstBlock);
BENCHMARK(BM_PluginOversamplerShare);
BENCHMARK(BM_PluginConstantLoudness);
BENCHMARK(BM_PluginSpectraOnDenormals);
