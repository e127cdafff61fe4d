/*
 * Runs the polyphase half-band filter over blocks. The upsampler feeds each input sample to both
 * chains and interleaves their outputs. The downsampler feeds the even sample of each pair to A0
 * and the odd sample of the previous pair to A1, then averages the two. processPair does the same
 * for two channels in the two SSE2 lanes, loading the four chains into AllPassPair objects and
 * storing their state back before flushing.
 */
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
    // For n = 3, outputs 0, 2 and 4 come from A0 and outputs 1, 3 and 5 from A1.
    out[2 * i] = even.tick(x);
    out[2 * i + 1] = odd.tick(x);
  }
  even.flushTiny();
  odd.flushTiny();
  mEven = even;
  mOdd = odd;
}

void HalfBandUpsampler::processPair(HalfBandUpsampler& left, HalfBandUpsampler& right, const double* inLeft,
                                    const double* inRight, double* outLeft, double* outRight, int n)
{
  HalfBand::AllPassPair<HalfBand::kNumEven> even(left.mEven, right.mEven);
  HalfBand::AllPassPair<HalfBand::kNumOdd> odd(left.mOdd, right.mOdd);
  for (int i = 0; i < n; ++i)
  {
    // _mm_set_pd takes the high lane first, so left sits in the low lane, matching the storel and
    // storeh calls below.
    const __m128d x = _mm_set_pd(inRight[i], inLeft[i]);
    const __m128d e = even.tick(x);
    const __m128d o = odd.tick(x);
    _mm_storel_pd(outLeft + 2 * i, e);
    _mm_storeh_pd(outRight + 2 * i, e);
    _mm_storel_pd(outLeft + 2 * i + 1, o);
    _mm_storeh_pd(outRight + 2 * i + 1, o);
  }
  // State goes back into the chains first, because flushTiny works on the chains' own arrays.
  even.store();
  odd.store();
  for (HalfBandUpsampler* filter : {&left, &right})
  {
    filter->mEven.flushTiny();
    filter->mOdd.flushTiny();
  }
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
    // Both inputs of the pair are read before out[i] is written. Since i <= 2i, out may be in
    // itself without losing an unread sample.
    const double x0 = in[2 * i];
    const double x1 = in[2 * i + 1];
    out[i] = 0.5 * (even.tick(x0) + odd.tick(lastOdd));
    lastOdd = x1;
  }
  even.flushTiny();
  odd.flushTiny();
  mEven = even;
  mOdd = odd;
  // The held odd sample is state too, so it is flushed with the same threshold; flushed is static
  // and only reached through the even chain.
  mLastOdd = even.flushed(lastOdd);
}

void HalfBandDownsampler::processPair(HalfBandDownsampler& left, HalfBandDownsampler& right, const double* inLeft,
                                      const double* inRight, double* outLeft, double* outRight, int n)
{
  HalfBand::AllPassPair<HalfBand::kNumEven> even(left.mEven, right.mEven);
  HalfBand::AllPassPair<HalfBand::kNumOdd> odd(left.mOdd, right.mOdd);
  // Left value in the low lane, right in the high lane, as for the inputs.
  __m128d lastOdd = _mm_set_pd(right.mLastOdd, left.mLastOdd);
  const __m128d half = _mm_set1_pd(0.5);
  for (int i = 0; i < n; ++i)
  {
    const __m128d x0 = _mm_set_pd(inRight[2 * i], inLeft[2 * i]);
    const __m128d x1 = _mm_set_pd(inRight[2 * i + 1], inLeft[2 * i + 1]);
    const __m128d y = _mm_mul_pd(half, _mm_add_pd(even.tick(x0), odd.tick(lastOdd)));
    _mm_storel_pd(outLeft + i, y);
    _mm_storeh_pd(outRight + i, y);
    lastOdd = x1;
  }
  even.store();
  odd.store();
  _mm_storel_pd(&left.mLastOdd, lastOdd);
  _mm_storeh_pd(&right.mLastOdd, lastOdd);
  for (HalfBandDownsampler* filter : {&left, &right})
  {
    filter->mEven.flushTiny();
    filter->mOdd.flushTiny();
    filter->mLastOdd = filter->mEven.flushed(filter->mLastOdd);
  }
}
