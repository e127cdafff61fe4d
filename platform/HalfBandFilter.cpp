#include "platform/HalfBandFilter.h"

// Both loops work on local copies of the chains, so that the compiler can keep their state in registers
// instead of storing it after every sample (the output buffer could otherwise alias it). Tiny state values
// are flushed once a block, which is enough to keep the filters out of subnormal numbers in silence.

void HalfBandUpsampler::reset()
{
  mEven.reset();
  mOdd.reset();
}

void HalfBandUpsampler::process(const double* in, double* out, int n)
{
  auto even = mEven;
  auto odd = mOdd;
  for (int i = 0; i < n; ++i)
  {
    const double x = in[i];
    out[2 * i] = even.tick(x);
    out[2 * i + 1] = odd.tick(x);
  }
  even.flushTiny();
  odd.flushTiny();
  mEven = even;
  mOdd = odd;
}

void HalfBandDownsampler::reset()
{
  mEven.reset();
  mOdd.reset();
  mLastOdd = 0.0;
}

void HalfBandDownsampler::process(const double* in, double* out, int n)
{
  auto even = mEven;
  auto odd = mOdd;
  double lastOdd = mLastOdd;
  for (int i = 0; i < n; ++i)
  {
    const double x0 = in[2 * i];
    const double x1 = in[2 * i + 1];
    out[i] = 0.5 * (even.tick(x0) + odd.tick(lastOdd));
    lastOdd = x1;
  }
  even.flushTiny();
  odd.flushTiny();
  mEven = even;
  mOdd = odd;
  mLastOdd = even.flushed(lastOdd);
}
