#include "plugin/QuilloTarvel.h"
#include "tests/plugin/QuilloTarvelProbe.h"
#include "tests/support/AllocationCounter.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <vector>

// Outside a learning run's recording the block path allocates nothing once its first blocks have sized the
// buffers: ten seconds of blocks at each rate and block size, the spectra taken throughout; the first second
// in the harmonic phase (with constant loudness on from 512 frames: each short-term reading sums the meter's
// whole 3-s window, which for blocks of a few frames would take minutes), the other nine idle.
TEST(RealTime, BlockPathAllocatesNothingOutsideTheRecording)
{
  for (const double rate : {44100.0, 48000.0, 96000.0})
    for (const int frames : {1, 17, 512, 4096, 8193})
    {
      SCOPED_TRACE(testing::Message() << rate << " Hz, " << frames << " frames");
      HostDriver driver(&QuilloTarvelProbe::Create);
      driver.SetChannels(2, 2);
      driver.SetupProcessing(rate, frames);
      driver.SetParameterPlain(2, 40.0);
      driver.SetParameterPlain(4, frames >= 512 ? 1.0 : 0.0);
      QuilloTarvelProbe& p = QuilloTarvelProbe::Of(driver);
      p.mLearnBalance.store(false); // the harmonic phase only: no recording

      std::mt19937 random(11);
      std::uniform_real_distribution<double> uniform(-0.25, 0.25);
      std::vector<double> l(static_cast<std::size_t>(frames)), r(l.size()), ol(l.size()), orr(l.size());
      const double* in[2] = {l.data(), r.data()};
      double* out[2] = {ol.data(), orr.data()};
      const auto fill = [&]
      {
        for (std::size_t i = 0; i < l.size(); ++i)
        {
          l[i] = uniform(random);
          r[i] = 0.5 * l[i] + 0.5 * uniform(random);
        }
      };
      // The first blocks prepare the bands and grow the meters' buffers to the block size.
      for (int b = 0; b < 2; ++b)
      {
        fill();
        driver.Process(in, out, frames);
      }
      const long blocksPerSecond = std::max(1L, static_cast<long>(rate) / frames);
      std::size_t harmonicAllocations = 0, idleAllocations = 0;
      for (long b = 0; b < 10 * blocksPerSecond; ++b)
      {
        if (b == blocksPerSecond)
        {
          p.mLearnHarmonics.store(false);
          driver.SetParameterPlain(4, 0.0);
        }
        if (b % 64 == 0)
          fill();
        AllocationCounter counter;
        driver.Process(in, out, frames);
        (b < blocksPerSecond ? harmonicAllocations : idleAllocations) += counter.allocations();
      }
      EXPECT_EQ(harmonicAllocations, 0u);
      EXPECT_EQ(idleAllocations, 0u);
      EXPECT_TRUE(std::isfinite(ol[0]));
    }
}
