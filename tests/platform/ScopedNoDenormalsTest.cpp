#include "platform/ScopedNoDenormals.h"

#include <cfenv>
#include <gtest/gtest.h>
#include <limits>

namespace
{
// Volatile, so that the compiler computes nothing ahead and every operation runs in the mode of its moment.
volatile float gSmallestNormal = std::numeric_limits<float>::min();
volatile float gDenormal = std::numeric_limits<float>::denorm_min() * 3;
volatile float gOne = 1.0f;

// A result below the normal range (flush-to-zero makes it zero) and a denormal operand (denormals-are-zero
// reads it as zero).
float TinyResult() { return gSmallestNormal / 4.0f; }
float DenormalOperand() { return gDenormal * gOne; }
} // namespace

// Inside the guard denormal results and operands are zero; afterwards the thread has exactly the word it had
// before, its rounding mode included, whether the caller flushed already or not.
TEST(ScopedNoDenormals, FlushesWhileItLivesAndRestoresTheCallersMode)
{
  if (FloatingPointMode::kFlushDenormals == 0)
    GTEST_SKIP() << "no known floating-point control word on this processor";
  const FloatingPointMode::Word original = FloatingPointMode::get();
  const int originalRounding = std::fegetround();

  struct Case
  {
    const char* what;
    bool flushing;
    int rounding;
  };
  for (const Case c : {Case{"flushing off", false, FE_TONEAREST}, Case{"flushing on", true, FE_TONEAREST},
                       Case{"flushing off, rounding towards zero", false, FE_TOWARDZERO}})
  {
    SCOPED_TRACE(c.what);
    std::fesetround(c.rounding);
    const FloatingPointMode::Word plain = FloatingPointMode::get() & ~FloatingPointMode::kFlushDenormals;
    FloatingPointMode::set(c.flushing ? plain | FloatingPointMode::kFlushDenormals : plain);
    const FloatingPointMode::Word callers = FloatingPointMode::get();
    {
      const ScopedNoDenormals noDenormals;
      EXPECT_EQ(FloatingPointMode::get(), callers | FloatingPointMode::kFlushDenormals);
      EXPECT_EQ(TinyResult(), 0.0f);
      EXPECT_EQ(DenormalOperand(), 0.0f);
      EXPECT_EQ(std::fegetround(), c.rounding);
    }
    EXPECT_EQ(FloatingPointMode::get(), callers);
    EXPECT_EQ(TinyResult() != 0.0f, !c.flushing);
    EXPECT_EQ(std::fegetround(), c.rounding);
  }

  FloatingPointMode::set(original);
  std::fesetround(originalRounding);
}
