#include "platform/FFT.h"

#include <array>
#include <bit>
#include <cstring>
#include <kissfft/kiss_fft.h>
#include <kissfft/kiss_fftr.h>
#include <mutex>
#include <new>
#include <stdexcept>

static_assert(sizeof(FFTComplex) == sizeof(kiss_fft_cpx), "std::complex<float> must match KissFFT's value");

namespace
{
constexpr int kSizes = std::countr_zero(static_cast<unsigned>(FFT::kMaxSize)); // 2^1 .. 2^15

// One configuration per size, made once and only read afterwards: KissFFT reads its tables without
// writing them when input and output differ, which is how forward always calls it.
struct Tables
{
  std::array<kiss_fft_cfg, kSizes> configs{};
  ~Tables()
  {
    for (auto cfg : configs)
      kiss_fft_free(cfg);
  }
};

Tables gTables;
std::once_flag gTablesBuilt;

kiss_fft_cfg configFor(int n)
{
  return gTables.configs[static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(n)) - 1)];
}
} // namespace

void FFT::init()
{
  std::call_once(gTablesBuilt,
                 []
                 {
                   for (int i = 0; i < kSizes; ++i)
                     gTables.configs[static_cast<std::size_t>(i)] = kiss_fft_alloc(2 << i, 0, nullptr, nullptr);
                 });
}

bool FFT::isSupportedSize(int n)
{
  return n >= kMinSize && n <= kMaxSize && std::has_single_bit(static_cast<unsigned>(n));
}

bool FFT::forward(FFTComplex* data, int n, FFTComplex* scratch)
{
  if (data == nullptr || scratch == nullptr || data == scratch || !isSupportedSize(n))
    return false;
  init();
  kiss_fft_cfg cfg = configFor(n);
  if (cfg == nullptr)
    return false;
  // KissFFT's own in-place path allocates a temporary on every call; the caller's scratch avoids that.
  kiss_fft(cfg, reinterpret_cast<const kiss_fft_cpx*>(data), reinterpret_cast<kiss_fft_cpx*>(scratch));
  std::memcpy(static_cast<void*>(data), scratch, sizeof(FFTComplex) * static_cast<std::size_t>(n));
  return true;
}

int FFT::permute(int /*n*/, int k) { return k; }

RealFFT::RealFFT(int n) : mSize(n), mConfig(nullptr)
{
  if (n < 2 || n % 2 != 0)
    throw std::invalid_argument("RealFFT: the size must be even and at least 2");
  mConfig = kiss_fftr_alloc(n, 0, nullptr, nullptr);
  if (mConfig == nullptr)
    throw std::bad_alloc();
}

RealFFT::~RealFFT() { kiss_fftr_free(mConfig); }

void RealFFT::forward(const float* samples, FFTComplex* bins)
{
  kiss_fftr(static_cast<kiss_fftr_cfg>(mConfig), samples, reinterpret_cast<kiss_fft_cpx*>(bins));
}
