#include "eq/dsp/RBJ.h"

#include <bit>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>

namespace
{
using namespace Dsp::RBJ::Design;

bool sameBits(const Dsp::Biquad& a, const Dsp::Biquad& b)
{
  const auto same = [](double x, double y)
  { return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y); };
  return same(a.m_a0, b.m_a0) && same(a.m_a1, b.m_a1) && same(a.m_a2, b.m_a2) && same(a.m_b0, b.m_b0) &&
         same(a.m_b1, b.m_b1) && same(a.m_b2, b.m_b2);
}

// A design that keeps parts of its set-up between calls gives, after any
// history of calls, the coefficients of a fresh design set up once with the
// same values: glides that hold some inputs (a gain glide, a width glide, a
// frequency jump, both zeros, a NaN) and every design.
template <class D> void checkDesign()
{
  std::mt19937 random(3);
  std::uniform_real_distribution<double> gain(-24.0, 24.0), width(0.1, 4.0), hz(20.0, 20000.0);
  const double rates[] = {44100.0, 96000.0};
  const double specials[] = {0.0, -0.0, 1.0, std::nan("")};
  D kept;
  Dsp::Params p{};
  p[0] = 44100.0;
  p[1] = 1000.0;
  p[2] = 0.5;
  p[3] = 1.0;
  for (int step = 0; step < 400; ++step)
  {
    // Change one input now and then, as a glide or a jump would.
    switch (step % 9)
    {
    case 0:
      p[1] = hz(random);
      break;
    case 3:
      p[0] = rates[step % 2];
      break;
    case 5:
      p[2] = specials[(step / 9) % 4];
      break;
    default:
      p[2] = D::numParams == 4 ? gain(random) : width(random);
      if (step % 2 == 0)
        p[D::numParams - 1] = width(random);
      break;
    }
    kept.setParams(p);
    D fresh;
    fresh.setParams(p);
    ASSERT_TRUE(sameBits(kept.biquad(), fresh.biquad())) << D::name() << " at step " << step;
  }
}

TEST(RBJMemo, KeptSetUpGivesTheCoefficientsOfAFreshOne)
{
  checkDesign<LowPass>();
  checkDesign<HighPass>();
  checkDesign<AllPass>();
  checkDesign<BandPass2>();
  checkDesign<BandStop>();
  checkDesign<LowShelf>();
  checkDesign<HighShelf>();
  checkDesign<BandShelf>();
}
} // namespace
