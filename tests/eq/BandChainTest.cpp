#include "eq/BandChain.h"

#include "tests/support/AllocationCounter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <vector>

namespace
{
using Chain = std::vector<std::unique_ptr<eqBand>>;

constexpr int kBands = 36;
constexpr int kRates[] = {44100, 48000, 88200, 96000, 176400, 192000};

// What a band may be asked to do besides filtering its settled designs; each
// of these takes the band out of the fused pass.
struct Modes
{
  bool solo = false;
  bool dynamic = false;
  bool saturation = false;
  bool midSide = false;
  bool bypassed = false;
  bool disabled = false;
};

struct BandSetup
{
  int type;
  int frequency;
  double q;
  double gain;
  Modes modes;
};

// A random chain: mostly the plug-in's own types (peaks, shelves, the tilt),
// every other type code now and then (a chain of random pass bands leaves
// little of the signal), frequencies over the whole range, Q and gains beyond
// what the band takes, and (withModes) a few bands in each mode that runs on
// its own.
std::vector<BandSetup> randomSetups(std::mt19937& random, bool withModes, bool midSide)
{
  std::discrete_distribution<int> type({2, 4, 2, 4, 40, 4, 8, 4, 8, 4, 2, 2, 2, 2, 6});
  std::uniform_real_distribution<double> logHz(std::log(15.0), std::log(30000.0));
  std::uniform_real_distribution<double> q(0.05, 9.0);
  std::uniform_real_distribution<double> gain(-30.0, 30.0);
  std::uniform_int_distribution<int> mode(0, 19);
  std::vector<BandSetup> setups;
  for (int i = 0; i < kBands; ++i)
  {
    BandSetup s{type(random), static_cast<int>(std::exp(logHz(random))), q(random), gain(random), {}};
    if (withModes)
      switch (mode(random))
      {
      case 0:
        s.modes.solo = true;
        break;
      case 1:
        s.modes.dynamic = true;
        break;
      case 2:
        s.modes.saturation = true;
        break;
      case 3:
        s.modes.midSide = midSide;
        break;
      case 4:
        s.modes.bypassed = true;
        break;
      case 5:
        s.modes.disabled = true;
        break;
      default:
        break;
      }
    setups.push_back(s);
  }
  return setups;
}

void apply(eqBand& band, const BandSetup& s)
{
  band.setEnabled(!s.modes.disabled);
  band.setType(s.type);
  band.setFrequency(s.frequency);
  band.setQ(s.q);
  band.setGain(s.gain);
  band.setSolo(s.modes.solo);
  band.setDynamic(s.modes.dynamic);
  band.setSaturation(s.modes.saturation);
  band.setChannelMode(s.modes.midSide ? kChannelModeMid + static_cast<int>(s.frequency % 2) : kChannelModeStereo);
  band.setBypassed(s.modes.bypassed);
}

// A prepared chain; the dynamic mode's per-channel detune is drawn from
// rand(), seeded alike for chains that must match.
Chain makeChain(const std::vector<BandSetup>& setups, int channels, int rate)
{
  std::srand(7);
  Chain chain;
  for (const BandSetup& s : setups)
  {
    auto band = std::make_unique<eqBand>();
    apply(*band, s);
    band->setNumChannels(channels);
    band->prepare(rate);
    chain.push_back(std::move(band));
  }
  return chain;
}

// Channels of a signal, filtered in place block by block.
struct Signal
{
  Signal(int channels, int frames, unsigned seed) : data(channels, std::vector<double>(frames))
  {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 0.25);
    for (auto& channel : data)
      for (double& x : channel)
        x = noise(random);
  }
  int frames() const { return static_cast<int>(data[0].size()); }
  double* pointers[2] = {};
  double** at(int frame)
  {
    for (std::size_t c = 0; c < data.size(); ++c)
      pointers[c] = data[c].data() + frame;
    // A mono band's process reads only channel 0; the pointer array still
    // has room for two.
    if (data.size() == 1)
      pointers[1] = nullptr;
    return pointers;
  }
  std::vector<std::vector<double>> data;
};

void processPerBand(Chain& chain, double** channels, int frames)
{
  for (auto& band : chain)
    if (band->isEnabled())
      band->process(channels, frames);
}

// Block lengths: the edges of the pass (shorter and longer than the chain's
// stages, one frame) and random lengths up to 8193.
std::vector<int> blockLengths(std::mt19937& random, int total)
{
  const int fixed[] = {1, 2, 3, 35, 36, 37, 64, 8193, 1, 511, 512};
  std::uniform_int_distribution<int> length(1, 8193);
  std::vector<int> lengths;
  int sum = 0;
  for (int i = 0; sum < total; ++i)
  {
    const int n = i < static_cast<int>(std::size(fixed)) ? fixed[i] : length(random);
    lengths.push_back(std::min(n, total - sum));
    sum += lengths.back();
  }
  return lengths;
}

::testing::AssertionResult sameBits(const std::vector<double>& expected, const std::vector<double>& actual)
{
  for (std::size_t i = 0; i < expected.size(); ++i)
    if (std::bit_cast<std::uint64_t>(expected[i]) != std::bit_cast<std::uint64_t>(actual[i]))
      return ::testing::AssertionFailure()
             << "first difference at frame " << i << ": " << expected[i] << " vs " << actual[i];
  return ::testing::AssertionSuccess();
}

std::vector<BandChain::Kernel> kernels()
{
  std::vector<BandChain::Kernel> k{BandChain::Kernel::Sse2};
  if (BandChain::hasAvx2())
    k.push_back(BandChain::Kernel::Avx2);
  if (BandChain::hasAvx512())
    k.push_back(BandChain::Kernel::Avx512);
  return k;
}

// Settled chains with every mode among them: the chain pass gives the bits of
// the bands' own process, block for block, for one and two channels, at every
// rate, in every kernel.
TEST(BandChain, SettledChainMatchesPerBandProcessBitForBit)
{
  unsigned seed = 1;
  for (const BandChain::Kernel kernel : kernels())
    for (const int rate : kRates)
      for (const int channels : {1, 2})
      {
        SCOPED_TRACE(::testing::Message()
                     << "rate " << rate << ", " << channels << " channels, kernel " << static_cast<int>(kernel));
        std::mt19937 random(++seed);
        const auto setups = randomSetups(random, true, channels == 2);
        Chain reference = makeChain(setups, channels, rate);
        Chain fused = makeChain(setups, channels, rate);
        BandChain pass;
        pass.setKernel(kernel);

        // Past every glide (100 ms), then the comparison.
        const int settle = rate / 10 + 1;
        const int frames = 3 * 8193;
        Signal a(channels, settle + frames, seed), b(channels, settle + frames, seed);
        processPerBand(reference, a.at(0), settle);
        pass.process(fused.data(), kBands, b.at(0), settle);
        int at = settle, fusedBands = 0;
        for (const int n : blockLengths(random, frames))
        {
          processPerBand(reference, a.at(at), n);
          pass.process(fused.data(), kBands, b.at(at), n);
          fusedBands = std::max(fusedBands, pass.fusedBands());
          at += n;
        }
        EXPECT_GT(fusedBands, kBands / 2);
        for (int c = 0; c < channels; ++c)
          EXPECT_TRUE(sameBits(a.data[c], b.data[c])) << "channel " << c;
      }
}

// While bands glide (after prepare, and on changes of gain, Q and frequency
// in the middle of the stream), the two channels' glides computed once for
// both give the bits of each channel's own glide: a stereo chain, in the pass
// and in per-band process, against two mono chains.
TEST(BandChain, GlidingChainMatchesEachChannelOnItsOwn)
{
  unsigned seed = 100;
  for (const int rate : kRates)
  {
    SCOPED_TRACE(::testing::Message() << "rate " << rate);
    std::mt19937 random(++seed);
    const auto setups = randomSetups(random, false, false);
    Chain left = makeChain(setups, 1, rate);
    Chain right = makeChain(setups, 1, rate);
    Chain stereo = makeChain(setups, 2, rate);
    Chain fused = makeChain(setups, 2, rate);
    BandChain pass;

    const int frames = rate / 4;
    Signal mono[2] = {Signal(1, frames, seed), Signal(1, frames, seed + 1)};
    Signal both(2, frames, seed), viaPass(2, frames, seed);
    both.data[1] = viaPass.data[1] = mono[1].data[0];

    std::uniform_int_distribution<int> pick(0, kBands - 1);
    int at = 0, block = 0;
    for (const int n : blockLengths(random, frames))
    {
      // Every few blocks a band changes: a new glide on a settled band, or a
      // restart in the middle of one.
      if (++block % 4 == 0)
      {
        const int i = pick(random);
        const double gain = setups[i].gain + block;
        const double q = setups[i].q * 1.5;
        const int hz = setups[i].frequency + 10 * block;
        for (Chain* chain : {&left, &right, &stereo, &fused})
        {
          (*chain)[i]->setGain(gain);
          (*chain)[i]->setQ(q);
          if (block % 8 == 0)
            (*chain)[i]->setFrequency(hz);
        }
      }
      processPerBand(left, mono[0].at(at), n);
      processPerBand(right, mono[1].at(at), n);
      processPerBand(stereo, both.at(at), n);
      pass.process(fused.data(), kBands, viaPass.at(at), n);
      at += n;
    }
    for (int c = 0; c < 2; ++c)
    {
      EXPECT_TRUE(sameBits(mono[c].data[0], both.data[c])) << "per band, channel " << c;
      EXPECT_TRUE(sameBits(mono[c].data[0], viaPass.data[c])) << "chain pass, channel " << c;
    }
  }
}

// A non-finite sample clears a band's history at the end of the block, as in
// its own process: the blocks after it are finite again, and equal.
TEST(BandChain, NonFiniteInputClearsHistoryAsPerBandProcessDoes)
{
  std::mt19937 random(5);
  std::vector<BandSetup> setups = randomSetups(random, false, false);
  Chain reference = makeChain(setups, 2, 48000);
  Chain fused = makeChain(setups, 2, 48000);
  BandChain pass;
  const int settle = 4801;
  Signal a(2, settle + 3000, 9), b(2, settle + 3000, 9);
  for (Signal* s : {&a, &b})
  {
    s->data[0][settle + 100] = INFINITY;
    s->data[1][settle + 1999] = NAN;
  }
  processPerBand(reference, a.at(0), settle);
  pass.process(fused.data(), kBands, b.at(0), settle);
  for (int at = settle; at < settle + 3000; at += 1000)
  {
    processPerBand(reference, a.at(at), 1000);
    pass.process(fused.data(), kBands, b.at(at), 1000);
  }
  for (int c = 0; c < 2; ++c)
  {
    EXPECT_TRUE(sameBits(a.data[c], b.data[c])) << "channel " << c;
    EXPECT_TRUE(std::isfinite(b.data[c].back())) << "channel " << c;
  }
}

TEST(BandChain, ProcessAllocatesNothing)
{
  std::mt19937 random(11);
  Chain chain = makeChain(randomSetups(random, true, true), 2, 96000);
  BandChain pass;
  Signal s(2, 2048, 3);
  pass.process(chain.data(), kBands, s.at(0), 1024);
  const AllocationCounter counter;
  pass.process(chain.data(), kBands, s.at(1024), 1024);
  EXPECT_EQ(counter.allocations(), 0u);
}
} // namespace
