#pragma once

#include <complex>

using FFTComplex = std::complex<float>;

// The single-precision forward FFT the plug-in framework would provide (KissFFT underneath).
//
//   FFT::init();                                   // once, off the audio thread (harmless when repeated)
//   FFT::forward(bins, n, scratch);                // in place, unnormalised
//   natural[k] = bins[FFT::permute(n, k)];         // bin k of the output
//
// Bin k holds the sum over t of x[t]·e^(-2πikt/n). n is a power of two from kMinSize to kMaxSize.
// The tables are built once for every size and shared read-only by all threads; the scratch buffer of a
// transform belongs to its caller (each plug-in instance and each learner run has its own), so any number
// of threads may transform at the same time.
class FFT
{
public:
  static constexpr int kMinSize = 2;
  static constexpr int kMaxSize = 32768;

  // Builds the tables of every size. Thread-safe; allocates only on its first call.
  static void init();
  static bool isSupportedSize(int n);
  // Forward transform of n values in place. `scratch` holds n values and is overwritten. Returns false and
  // leaves `data` untouched for an unsupported size or a null buffer. Allocates nothing once init has run.
  static bool forward(FFTComplex* data, int n, FFTComplex* scratch);
  // Position in forward's output of natural bin k (0 <= k < n). This engine writes natural order.
  static int permute(int n, int k);
};

// A single-precision forward transform of n real values (KissFFT's real transform), about twice as fast as the
// complex transform of the same values made complex:
//
//   RealFFT fft(8192);              // allocates its tables
//   fft.forward(samples, bins);     // bins[0 .. n/2], unnormalised, natural order
//
// Bin k holds the sum over t of x[t]·e^(-2πikt/n); the bins above n/2 are the complex conjugates of those
// below. KissFFT's real transform works in its own tables, so an object serves one thread at a time: each
// owner keeps its own. forward allocates nothing and takes no lock.
class RealFFT
{
public:
  // n: an even size from 2 up (a power of two is fastest). Throws std::invalid_argument for other sizes and
  // std::bad_alloc when KissFFT cannot allocate its tables.
  explicit RealFFT(int n);
  ~RealFFT();
  RealFFT(const RealFFT&) = delete;
  RealFFT& operator=(const RealFFT&) = delete;

  int size() const { return mSize; }
  // samples: n values; bins: room for n / 2 + 1 values.
  void forward(const float* samples, FFTComplex* bins);

private:
  int mSize;
  void* mConfig; // kiss_fftr_cfg
};
