#pragma once

#include <array>
#include <cmath>
#include <emmintrin.h>

// Half-band low-pass for changing the sample rate by two, as two parallel chains of first-order all-pass
// sections (the polyphase form):
//
//   H(z) = (A0(z^2) + z^-1 A1(z^2)) / 2,   A(z^2) = product over its sections of (a + z^-2) / (1 + a z^-2)
//
// Each chain runs at the lower rate, one multiply per section and sample. At the higher rate 2·fs the pass
// band reaches 0.455 fs and the stop band starts at 0.545 fs with at least 141 dB of attenuation; the pass
// band ripple is below 1e-12 dB, because a half-band pair is power complementary (|H|^2 + |H mirrored|^2 = 1).
// Up and down together delay a low tone by 4.96 samples at fs (9.92 at 2·fs), close to the 5 samples the
// plug-in reports while it runs at twice the host rate.
//
// The coefficients are those of the elliptic half-band low-pass of order 23 (11 sections) with its pass band
// edge at 0.2275 of the higher rate. Such a filter has all its poles on the imaginary axis of the z-plane, at
// ±j·sqrt(a) and at the origin; sorted ascending, the a alternate between the chains A0 and A1. They were
// computed offline in double precision: the analog elliptic prototype of odd order 23 with selectivity
// k = tan²(π · 0.2275) and equal pass and stop band discrimination (|H(jΩ)|² = 1 / (1 + R(Ω)²), R the elliptic
// rational function with zeros at sqrt(k)·sn(2iK(k)/23, k)) has its poles on the unit circle, s = e^(jθ); the
// bilinear transform takes each to z = j·cot(θ/2), so a = cot²(θ/2). The θ were found by bisection where
// R(e^(j(θ - π/2))) = ±j. The tests check the response these constants give, densely over both bands.
namespace HalfBand
{
constexpr int kNumCoefficients = 11;
constexpr int kNumEven = (kNumCoefficients + 1) / 2; // sections of A0 (coefficient indices 0, 2, 4, ...)
constexpr int kNumOdd = kNumCoefficients / 2;        // sections of A1 (coefficient indices 1, 3, 5, ...)

inline constexpr std::array<double, kNumCoefficients> kCoefficients = {
    0.021025594258827898, 0.080814814003354288, 0.1705982752949024,  0.278826949791742,
    0.39418749835857247,  0.50779537321336066,  0.61414071834214012, 0.71101392379855877,
    0.79891136168639543,  0.88037494275193229,  0.95955419398359632,
};

// One chain of N first-order all-pass sections at the lower rate: y = a·(x - y') + x' per section, where '
// marks the previous sample. Cascaded, the previous output of a section is the previous input of the next,
// so N + 1 values hold the whole state. Plain value type; real-time safe.
template <int N> class AllPassChain
{
public:
  explicit AllPassChain(int firstIndex)
  {
    for (int i = 0; i < N; ++i)
      mA[static_cast<std::size_t>(i)] = kCoefficients[static_cast<std::size_t>(firstIndex + 2 * i)];
  }

  void reset() { mState.fill(0.0); }

  // Sets state values too small to matter (below -600 dB) to zero. In silence the sections would otherwise
  // decay into subnormal numbers, which are many times slower to compute with, and the slowest ones settle
  // in a cycle of the smallest subnormals that never reaches zero, handing them on to everything downstream.
  // A NaN or infinity from the host is cleared the same way, so that it spoils one block and not every block
  // after it.
  void flushTiny()
  {
    for (auto& v : mState)
      v = flushed(v);
  }

  static double flushed(double v) { return std::abs(v) < kTiny || !std::isfinite(v) ? 0.0 : v; }
  static constexpr double kTiny = 1e-30;

  double tick(double x)
  {
    for (std::size_t i = 0; i < N; ++i)
    {
      const double y = mA[i] * (x - mState[i + 1]) + mState[i];
      mState[i] = x;
      x = y;
    }
    mState[N] = x;
    return x;
  }

  // For AllPassPair, which runs two chains side by side.
  double coefficient(int i) const { return mA[static_cast<std::size_t>(i)]; }
  std::array<double, N + 1>& state() { return mState; }

private:
  std::array<double, N> mA{};
  std::array<double, N + 1> mState{};
};

// Two chains of the same coefficients (the two channels of a stereo pair) in the two lanes of one SSE2
// register: each lane does the very operations of its chain's tick, in the same order, so the output bits are
// the same; the pair costs little more than one chain. Loads the chains' state at construction and hands it
// back with store. Plain value type; real-time safe.
template <int N> class AllPassPair
{
public:
  AllPassPair(AllPassChain<N>& left, AllPassChain<N>& right) : mLeft(left), mRight(right)
  {
    for (int i = 0; i < N; ++i)
      mA[i] = _mm_set1_pd(left.coefficient(i));
    for (std::size_t i = 0; i <= N; ++i)
      mState[i] = _mm_set_pd(right.state()[i], left.state()[i]);
  }

  // x holds the left sample in its low lane, the right one in its high lane.
  __m128d tick(__m128d x)
  {
    for (std::size_t i = 0; i < N; ++i)
    {
      const __m128d y = _mm_add_pd(_mm_mul_pd(mA[i], _mm_sub_pd(x, mState[i + 1])), mState[i]);
      mState[i] = x;
      x = y;
    }
    mState[N] = x;
    return x;
  }

  void store()
  {
    for (std::size_t i = 0; i <= N; ++i)
    {
      _mm_storel_pd(&mLeft.state()[i], mState[i]);
      _mm_storeh_pd(&mRight.state()[i], mState[i]);
    }
  }

private:
  AllPassChain<N>& mLeft;
  AllPassChain<N>& mRight;
  __m128d mA[N];
  __m128d mState[N + 1];
};
} // namespace HalfBand

// Doubles the rate of one channel: n input samples give 2n output samples, the even ones from A0 and the odd
// ones from A1 (the factor 2 of zero stuffing cancels the 1/2 of H). Audio thread; real-time safe.
class HalfBandUpsampler
{
public:
  void reset();
  // out holds 2·n samples; in and out must not overlap.
  void process(const double* in, double* out, int n);
  // The same for a stereo pair at once, each channel through its own filter, with the output bits of two
  // process calls (see AllPassPair).
  static void processPair(HalfBandUpsampler& left, HalfBandUpsampler& right, const double* inLeft,
                          const double* inRight, double* outLeft, double* outRight, int n);

private:
  HalfBand::AllPassChain<HalfBand::kNumEven> mEven{0};
  HalfBand::AllPassChain<HalfBand::kNumOdd> mOdd{1};
};

// Halves the rate of one channel: 2n input samples give n output samples, y[m] = (A0(x[2m]) + A1(x[2m-1])) / 2,
// that is H filtering followed by keeping the even samples. Audio thread; real-time safe.
class HalfBandDownsampler
{
public:
  void reset();
  // in holds 2·n samples, out n; out may be in itself, but no other buffer that overlaps it.
  void process(const double* in, double* out, int n);
  // The same for a stereo pair at once (see HalfBandUpsampler::processPair).
  static void processPair(HalfBandDownsampler& left, HalfBandDownsampler& right, const double* inLeft,
                          const double* inRight, double* outLeft, double* outRight, int n);

private:
  HalfBand::AllPassChain<HalfBand::kNumEven> mEven{0};
  HalfBand::AllPassChain<HalfBand::kNumOdd> mOdd{1};
  double mLastOdd = 0.0; // the odd input sample of the previous pair, which A1 takes one step late
};
