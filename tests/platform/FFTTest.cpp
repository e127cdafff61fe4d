#include "platform/FFT.h"

#include "tests/support/AllocationCounter.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <thread>
#include <vector>

namespace
{
// The definition, in double precision: X[k] = sum x[t] e^(-2 pi i k t / n).
std::vector<std::complex<double>> dft(const std::vector<FFTComplex>& x)
{
  const std::size_t n = x.size();
  std::vector<std::complex<double>> out(n);
  for (std::size_t k = 0; k < n; ++k)
  {
    std::complex<double> sum = 0.0;
    for (std::size_t t = 0; t < n; ++t)
      sum += std::complex<double>(x[t]) *
             std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>((k * t) % n) / static_cast<double>(n));
    out[k] = sum;
  }
  return out;
}

// Transforms and brings the output into natural order through the permutation lookup.
std::vector<FFTComplex> transform(std::vector<FFTComplex> x)
{
  const int n = static_cast<int>(x.size());
  std::vector<FFTComplex> scratch(x.size());
  EXPECT_TRUE(FFT::forward(x.data(), n, scratch.data()));
  std::vector<FFTComplex> natural(x.size());
  for (int k = 0; k < n; ++k)
    natural[static_cast<std::size_t>(k)] = x[static_cast<std::size_t>(FFT::permute(n, k))];
  return natural;
}
} // namespace

TEST(FFT, MatchesTheDefinitionForUnitSinesAndDC)
{
  FFT::init();
  FFT::init(); // harmless when repeated
  struct Case
  {
    const char* name;
    int n;
    double bin; // cycles per frame; 0 = DC of 1.0
  };
  const Case cases[] = {
      {"DC", 2, 0},
      {"DC", 64, 0},
      {"DC", 4096, 0},
      {"sine on a bin", 8, 1},
      {"sine on a bin", 256, 17},
      {"sine on a bin", 1024, 100},
      {"sine between bins", 512, 10.5},
      {"sine on a bin", 32768, 3000},
  };
  for (const auto& c : cases)
  {
    std::vector<FFTComplex> x(static_cast<std::size_t>(c.n));
    for (int t = 0; t < c.n; ++t)
      x[static_cast<std::size_t>(t)] =
          c.bin == 0 ? 1.0f : static_cast<float>(std::sin(2.0 * std::numbers::pi * c.bin * t / c.n));
    const auto got = transform(x);
    // The definition costs n^2; check every bin for small sizes, the telling bins for large ones.
    if (c.n <= 1024)
    {
      const auto want = dft(x);
      for (int k = 0; k < c.n; ++k)
        ASSERT_LT(std::abs(std::complex<double>(got[static_cast<std::size_t>(k)]) - want[static_cast<std::size_t>(k)]),
                  1e-4 * c.n)
            << c.name << " n=" << c.n << " bin " << k;
    }
    else if (c.bin == 0)
    {
      EXPECT_NEAR(got[0].real(), c.n, 1e-3 * c.n);
      EXPECT_NEAR(std::abs(got[1]), 0.0, 1e-3);
    }
    else
    {
      const auto k = static_cast<std::size_t>(c.bin);
      // A unit sine on bin k: -i n/2 at k and +i n/2 at n - k, nothing elsewhere.
      EXPECT_NEAR(got[k].imag(), -c.n / 2.0, 1e-3 * c.n) << c.name << " n=" << c.n;
      EXPECT_NEAR(got[static_cast<std::size_t>(c.n) - k].imag(), c.n / 2.0, 1e-3 * c.n);
      EXPECT_NEAR(std::abs(got[k + 1]), 0.0, 1e-2);
    }
  }
}

TEST(FFT, PermutationLookupAddressesEveryBinOnce)
{
  for (int n : {2, 16, 4096, 32768})
  {
    std::vector<int> seen(static_cast<std::size_t>(n), 0);
    for (int k = 0; k < n; ++k)
    {
      const int position = FFT::permute(n, k);
      ASSERT_GE(position, 0);
      ASSERT_LT(position, n);
      ++seen[static_cast<std::size_t>(position)];
    }
    for (int count : seen)
      ASSERT_EQ(count, 1);
  }
}

TEST(FFT, RefusesUnsupportedSizesAndLeavesTheDataAlone)
{
  std::vector<FFTComplex> data(65536, FFTComplex(1.0f, 0.0f)), scratch(65536);
  for (int n : {0, 1, 3, 100, 65536, -8})
  {
    EXPECT_FALSE(FFT::isSupportedSize(n)) << n;
    EXPECT_FALSE(FFT::forward(data.data(), n, scratch.data())) << n;
  }
  EXPECT_FALSE(FFT::forward(data.data(), 8, nullptr));
  EXPECT_FALSE(FFT::forward(nullptr, 8, scratch.data()));
  EXPECT_FALSE(FFT::forward(data.data(), 8, data.data()));
  EXPECT_EQ(data[0], FFTComplex(1.0f, 0.0f));
}

TEST(FFT, TransformAllocatesNothingAfterInit)
{
  FFT::init();
  std::vector<FFTComplex> data(8192, FFTComplex(0.5f, 0.0f)), scratch(8192);
  AllocationCounter counter;
  FFT::forward(data.data(), 8192, scratch.data());
  EXPECT_EQ(counter.allocations(), 0u);
  EXPECT_NEAR(data[0].real(), 4096.0f, 1e-2f);
}

// Several plug-in instances take spectra on their own audio threads at once, each with its own scratch,
// sharing the tables (built by whichever thread comes first).
TEST(FFTConcurrency, ThreadsTransformAtOnceWithTheirOwnScratch)
{
  std::vector<std::thread> threads;
  std::vector<float> results(4, 0.0f);
  for (std::size_t i = 0; i < results.size(); ++i)
    threads.emplace_back(
        [&results, i]
        {
          const int n = 1024 << i;
          std::vector<FFTComplex> data(static_cast<std::size_t>(n)), scratch(static_cast<std::size_t>(n));
          for (int round = 0; round < 20; ++round)
          {
            std::fill(data.begin(), data.end(), FFTComplex(1.0f, 0.0f));
            FFT::forward(data.data(), n, scratch.data());
          }
          results[i] = data[static_cast<std::size_t>(FFT::permute(n, 0))].real() / static_cast<float>(n);
        });
  for (auto& t : threads)
    t.join();
  for (float r : results)
    EXPECT_NEAR(r, 1.0f, 1e-4f);
}
