#pragma once

#include <cstdint>

#if defined(__SSE__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 1)
#include <xmmintrin.h>
#define TARVEL_FP_MODE_MXCSR 1
#elif defined(__aarch64__)
#define TARVEL_FP_MODE_FPCR 1
#endif

// The calling thread's floating-point control word, as the processor holds it: MXCSR on x86 (SSE), FPCR on
// AArch64. Where neither is known, get reads 0, set does nothing and kFlushDenormals is 0.
// Any thread (each thread has its own word), real-time safe: one register access each.
struct FloatingPointMode
{
  using Word = std::uint64_t;

#if defined(TARVEL_FP_MODE_MXCSR)
  // Flush-to-zero (bit 15) makes a result too small for a normal number zero; denormals-are-zero (bit 6)
  // reads a denormal operand as zero. x86 needs both: with flush-to-zero alone a denormal that comes in (a
  // host's sample, a filter state from before) stays slow as an operand.
  static constexpr Word kFlushDenormals = 0x8000 | 0x0040;
  // The sticky exception flags (bits 0 to 5) share the register: status, not mode.
  static constexpr Word kExceptionFlags = 0x003F;
  static Word get() noexcept { return _mm_getcsr(); }
  static void set(Word word) noexcept { _mm_setcsr(static_cast<unsigned int>(word)); }
#elif defined(TARVEL_FP_MODE_FPCR)
  // FZ (bit 24) flushes denormal operands and results alike, in single and double precision. The memory
  // clobber keeps the loads, stores and calls around a switch on their side of it.
  static constexpr Word kFlushDenormals = Word{1} << 24;
  // The exception flags live in FPSR, not here.
  static constexpr Word kExceptionFlags = 0;
  static Word get() noexcept
  {
    Word word;
    asm volatile("mrs %0, fpcr" : "=r"(word) : : "memory");
    return word;
  }
  static void set(Word word) noexcept { asm volatile("msr fpcr, %0" : : "r"(word) : "memory"); }
#else
  static constexpr Word kFlushDenormals = 0;
  static constexpr Word kExceptionFlags = 0;
  static Word get() noexcept { return 0; }
  static void set(Word) noexcept {}
#endif
};

#undef TARVEL_FP_MODE_MXCSR
#undef TARVEL_FP_MODE_FPCR

// Flushes denormal numbers to zero on the calling thread while it lives, then gives the thread back exactly
// the floating-point mode it found (a host's own choice of rounding or flushing stays the host's).
//
//   void Plugin::ProcessBlock(...)
//   {
//     const ScopedNoDenormals noDenormals; // first, so the whole block runs without denormals
//     ...
//   }
//
// Denormal arithmetic costs a hundred cycles or more per operation on x86 (a microcode assist): a history
// of near-silence pushed through an 8192-point FFT, or a filter decaying towards zero, would take many
// times its usual time. With flushing such values read and come out as zero, far below anything audible.
// Audio thread (any thread), real-time safe; allocates nothing. Not copyable: it restores once, on the
// thread that made it.
class ScopedNoDenormals
{
public:
  ScopedNoDenormals() noexcept : mSaved(FloatingPointMode::get())
  {
    FloatingPointMode::set(mSaved | FloatingPointMode::kFlushDenormals);
  }
  ~ScopedNoDenormals() { FloatingPointMode::set(mSaved); }
  ScopedNoDenormals(const ScopedNoDenormals&) = delete;
  ScopedNoDenormals& operator=(const ScopedNoDenormals&) = delete;

private:
  const FloatingPointMode::Word mSaved;
};
