// The chain pass (BandChain) against three baselines measured in the same
// run, stereo, 512-frame blocks:
//
//   BandChainSettled/<bands>/<rate>/<kernel>
//     ns per band-sample, each path's fastest block of the run, (one band on one channel's sample) of the settled
//     chain through the pass (ours), through each band's own process
//     (per_band, the path the pass replaces), through a textbook scalar
//     direct-form-II loop on the same coefficients (textbook), and through
//     the LSP Parametric Equalizer x32 Stereo LV2 hosted in-process with lilv
//     (peer, 32 bells: its most; skipped with a message where it is missing),
//     and ours as a ratio to each. kernel 0: the automatic choice (AVX2
//     where the processor has it), 1: SSE2, 2: AVX-512F (where it has it).
//
//   BandChainGlide/<rate>
//     the first 100 ms after prepare with 36 bands gliding: the worst block's
//     time as a share of the block's duration (512 frames at the rate), through
//     the pass and through each band's process. Every block is timed in 15
//     runs and its fastest run counts (what the chain costs, without the
//     preemptions of a shared machine); worst_any is the slowest block of all
//     runs as measured.
#include "bench/LspPeer.h"
#include "eq/BandChain.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <iostream>
#include <memory>
#include <random>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
using Chain = std::vector<std::unique_ptr<eqBand>>;

constexpr int kFrames = 512;

struct BandValues
{
  int type;
  int hz;
  double q;
  double gain;
};

// The plug-in's mix at its widest: corrective cuts from band 0, the six
// balance bands, the learned high-pass, the tilt and the 800 Hz band.
std::vector<BandValues> typicalValues(int bands)
{
  std::vector<BandValues> values;
  for (int i = 0; i < bands - 9; ++i)
    values.push_back({kRbjBandShelf, static_cast<int>(80.0 * std::pow(1.2, i)), 2.0 + (i % 5), -2.0 - (i % 7)});
  values.push_back({kRbjLowShelf, 200, 0.7, 2.0});
  values.push_back({kRbjBandShelf, 400, 1.0, -1.5});
  values.push_back({kRbjBandShelf, 800, 1.0, 1.0});
  values.push_back({kRbjBandShelf, 1600, 1.0, -0.5});
  values.push_back({kRbjBandShelf, 3200, 1.0, 1.5});
  values.push_back({kRbjHighShelf, 6400, 0.7, -2.0});
  values.push_back({kRbjHighPass, 40, 0.7, 0.0});
  values.push_back({kTilt, 1000, 1.0, 2.0});
  values.push_back({kRbjBandShelf, 800, 0.5, 3.0});
  return values;
}

Chain makeChain(const std::vector<BandValues>& values, int rate)
{
  Chain chain;
  for (const BandValues& v : values)
  {
    auto band = std::make_unique<eqBand>();
    band->setEnabled(true);
    band->setType(v.type);
    band->setFrequency(v.hz);
    band->setQ(v.q);
    band->setGain(v.gain);
    band->setNumChannels(2);
    band->prepare(rate);
    chain.push_back(std::move(band));
  }
  return chain;
}

template <class Sample> struct Stereo
{
  Stereo() : left(kFrames), right(kFrames) {}
  Sample** channels()
  {
    pointers[0] = left.data();
    pointers[1] = right.data();
    return pointers;
  }
  // Pink-ish noise: the same for every path.
  void fill(std::mt19937& random)
  {
    std::normal_distribution<double> noise(0.0, 0.1);
    for (int i = 0; i < kFrames; ++i)
    {
      left[i] = static_cast<Sample>(noise(random));
      right[i] = static_cast<Sample>(noise(random));
    }
  }
  std::vector<Sample> left, right;
  Sample* pointers[2] = {};
};

void processPerBand(Chain& chain, double** channels, int frames)
{
  for (auto& band : chain)
    if (band->isEnabled())
      band->process(channels, frames);
}

// The textbook loop: each band over the whole block, one channel after the
// other, plain direct form II on the band's settled coefficients.
struct Textbook
{
  struct Section
  {
    double a1, a2, b0, b1, b2;
    double h1[2] = {}, h2[2] = {};
  };
  std::vector<Section> sections;

  explicit Textbook(const Chain& chain)
  {
    for (const auto& band : chain)
    {
      Dsp::Filter::DirectFormView view{};
      band->mainDesign(band->getType(), 0)->settledView(view);
      const Dsp::Biquad& b = view.stages[0];
      sections.push_back({b.m_a1, b.m_a2, b.m_b0, b.m_b1, b.m_b2});
    }
  }

  [[gnu::noinline]] void process(double** channels, int frames)
  {
    for (Section& s : sections)
      for (int c = 0; c < 2; ++c)
      {
        double* x = channels[c];
        double h1 = s.h1[c], h2 = s.h2[c];
        for (int i = 0; i < frames; ++i)
        {
          const double w = x[i] - s.a1 * h1 - s.a2 * h2;
          x[i] = s.b0 * w + s.b1 * h1 + s.b2 * h2;
          h2 = h1;
          h1 = w;
        }
        s.h1[c] = h1;
        s.h2[c] = h2;
      }
  }
};

template <class Sample> double levelDb(const Stereo<Sample>& s)
{
  double sum = 0.0;
  for (int i = 0; i < kFrames; ++i)
    sum += double(s.left[i]) * s.left[i] + double(s.right[i]) * s.right[i];
  return 10.0 * std::log10(sum + 1e-30);
}

double nanoseconds(Clock::time_point from, Clock::time_point to)
{
  return std::chrono::duration<double, std::nano>(to - from).count();
}

void BandChainSettled(benchmark::State& state)
{
  const int bands = static_cast<int>(state.range(0));
  const int rate = static_cast<int>(state.range(1));
  const auto values = typicalValues(bands);
  Chain perBand = makeChain(values, rate);
  Chain fused = makeChain(values, rate);
  BandChain pass;
  constexpr BandChain::Kernel kernels[] = {BandChain::Kernel::Automatic, BandChain::Kernel::Sse2,
                                           BandChain::Kernel::Avx512};
  pass.setKernel(kernels[state.range(2)]);

  std::mt19937 random(1);
  Stereo<double> a, b, c;
  for (int block = 0; block < rate / 10 / kFrames + 4; ++block)
  {
    a.fill(random);
    b = a;
    processPerBand(perBand, a.channels(), kFrames);
    pass.process(fused.data(), bands, b.channels(), kFrames);
  }
  Textbook textbook(fused);

  LspPeer peer;
  const bool withPeer = peer.load(rate, kFrames);
  const int peerBands = std::min(bands, LspPeer::kMaxBands);
  Stereo<float> peerIn, peerOut;
  if (withPeer)
  {
    for (int i = 0; i < peerBands; ++i)
      peer.setBell(i, values[i].hz, values[i].gain, values[i].q);
    // Past the plug-in's own smoothing of new settings.
    for (int block = 0; block < rate / kFrames + 4; ++block)
    {
      peerIn.fill(random);
      peer.process(peerIn.channels(), peerOut.channels(), kFrames);
    }
  }
  else
  {
    static bool told = false;
    if (!told)
      std::cerr << "BandChainSettled: peer baseline skipped: " << peer.error() << "\n";
    told = true;
  }

  // Each path's fastest block: on a shared machine the mean mostly measures
  // the neighbours; the fastest block is what the path itself costs.
  double oursNs = 1e300, perBandNs = 1e300, textbookNs = 1e300, peerNs = 1e300;
  Stereo<double> c0;
  for (auto _ : state)
  {
    a.fill(random);
    b = a;
    c = a;
    c0 = a;
    peerIn.fill(random);
    benchmark::ClobberMemory();
    const auto t0 = Clock::now();
    processPerBand(perBand, a.channels(), kFrames);
    const auto t1 = Clock::now();
    textbook.process(c.channels(), kFrames);
    const auto t2 = Clock::now();
    pass.process(fused.data(), bands, b.channels(), kFrames);
    const auto t3 = Clock::now();
    if (withPeer)
      peer.process(peerIn.channels(), peerOut.channels(), kFrames);
    const auto t4 = Clock::now();
    benchmark::DoNotOptimize(a.left.data());
    benchmark::DoNotOptimize(b.left.data());
    benchmark::DoNotOptimize(c.left.data());
    benchmark::DoNotOptimize(peerOut.left.data());
    perBandNs = std::min(perBandNs, nanoseconds(t0, t1));
    textbookNs = std::min(textbookNs, nanoseconds(t1, t2));
    oursNs = std::min(oursNs, nanoseconds(t2, t3));
    peerNs = std::min(peerNs, nanoseconds(t3, t4));
  }
  const double bandSamples = 2.0 * kFrames * bands;
  const double ours = oursNs / bandSamples;
  state.counters["ours_ns"] = ours;
  state.counters["per_band_ns"] = perBandNs / bandSamples;
  state.counters["textbook_ns"] = textbookNs / bandSamples;
  state.counters["x_per_band"] = oursNs / perBandNs;
  state.counters["x_textbook"] = oursNs / textbookNs;
  if (withPeer)
  {
    // That the peer filters at all: its output level against its input's
    // over the last block, in dB (our chain: ours_out_in_db).
    state.counters["peer_out_in_db"] = levelDb(peerOut) - levelDb(peerIn);
    const double peerPerBandSample = peerNs / (2.0 * kFrames * peerBands);
    state.counters["peer_ns"] = peerPerBandSample;
    state.counters["x_peer"] = ours / peerPerBandSample;
  }
  state.counters["fused_bands"] = pass.fusedBands();
  state.counters["ours_out_in_db"] = levelDb(b) - levelDb(c0);
  const BandChain::Kernel used = pass.kernel();
  state.SetLabel(used == BandChain::Kernel::Avx512 ? "avx512" : used == BandChain::Kernel::Avx2 ? "avx2" : "sse2");
}

void BandChainGlide(benchmark::State& state)
{
  const int rate = static_cast<int>(state.range(0));
  constexpr int kBands = 36;
  constexpr int kRuns = 15;
  const auto values = typicalValues(kBands);
  const int blocks = (rate / 10 + kFrames - 1) / kFrames;
  const double budgetNs = 1e9 * kFrames / rate;

  std::vector<double> oursBest(blocks, 1e300), perBandBest(blocks, 1e300);
  double oursAny = 0.0, perBandAny = 0.0;
  BandChain pass;
  Chain fused = makeChain(values, rate);
  Chain perBand = makeChain(values, rate);
  Stereo<double> a, b;
  std::mt19937 random(2);
  for (auto _ : state)
    for (int run = 0; run < kRuns; ++run)
    {
      state.PauseTiming();
      for (int i = 0; i < kBands; ++i)
      {
        fused[i]->prepare(rate);
        perBand[i]->prepare(rate);
      }
      state.ResumeTiming();
      for (int block = 0; block < blocks; ++block)
      {
        a.fill(random);
        b = a;
        benchmark::ClobberMemory();
        const auto t0 = Clock::now();
        pass.process(fused.data(), kBands, a.channels(), kFrames);
        const auto t1 = Clock::now();
        processPerBand(perBand, b.channels(), kFrames);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(a.left.data());
        benchmark::DoNotOptimize(b.left.data());
        oursBest[block] = std::min(oursBest[block], nanoseconds(t0, t1));
        perBandBest[block] = std::min(perBandBest[block], nanoseconds(t1, t2));
        oursAny = std::max(oursAny, nanoseconds(t0, t1));
        perBandAny = std::max(perBandAny, nanoseconds(t1, t2));
      }
    }
  state.counters["ours_worst"] = *std::max_element(oursBest.begin(), oursBest.end()) / budgetNs;
  state.counters["per_band_worst"] = *std::max_element(perBandBest.begin(), perBandBest.end()) / budgetNs;
  state.counters["ours_first"] = oursBest[0] / budgetNs;
  state.counters["ours_worst_any"] = oursAny / budgetNs;
  state.counters["per_band_worst_any"] = perBandAny / budgetNs;
}
} // namespace

BENCHMARK(BandChainSettled)
    ->ArgNames({"bands", "rate", "kernel"})
    ->ArgsProduct({{32, 36}, {44100, 88200}, {0, 1, 2}})
    ->MinTime(2.0);
BENCHMARK(BandChainGlide)->ArgNames({"rate"})->Arg(44100)->Arg(88200)->Iterations(1)->Unit(benchmark::kMillisecond);
