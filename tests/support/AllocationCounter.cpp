/*
 * Replaces the global operator new and delete so each C++ allocation bumps a thread_local count.
 * Where TARVEL_INTERPOSES is 1, it also replaces malloc and its relatives so that C allocations
 * bump a second one. An AllocationCounter snapshots both counts when built and reports the
 * differences, so counters nest and other threads' allocations never show. When interposing,
 * operator new takes memory from the C library's own malloc entry directly, so a new is counted
 * once and not again as a C allocation.
 */
#include "tests/support/AllocationCounter.h"

#include "tests/support/Interposition.h"

#include <cstdlib>
#include <new>
#if defined(_WIN32)
#include <malloc.h>
#endif

namespace
{
// Plain thread_local counters: operator new must not allocate to count itself.
thread_local std::size_t tAllocations = 0;
thread_local std::size_t tCAllocations = 0;
} // namespace

// The sanitizers' runtimes replace malloc themselves; elsewhere this binary counts C allocations by replacing
// malloc and its relatives with forwarders to the C library's own entry points.
#if TARVEL_INTERPOSES
extern "C"
{
  void* __libc_malloc(std::size_t size);
  void* __libc_calloc(std::size_t count, std::size_t size);
  void* __libc_realloc(void* p, std::size_t size);
  void* __libc_memalign(std::size_t alignment, std::size_t size);
  void __libc_free(void* p);

  void* malloc(std::size_t size)
  {
    ++tCAllocations;
    return __libc_malloc(size);
  }
  void* calloc(std::size_t count, std::size_t size)
  {
    ++tCAllocations;
    return __libc_calloc(count, size);
  }
  void* realloc(void* p, std::size_t size)
  {
    // Counted on every call, whether the block grows, shrinks or p is null.
    ++tCAllocations;
    return __libc_realloc(p, size);
  }
  void* memalign(std::size_t alignment, std::size_t size)
  {
    ++tCAllocations;
    return __libc_memalign(alignment, size);
  }
  void* aligned_alloc(std::size_t alignment, std::size_t size)
  {
    ++tCAllocations;
    // aligned_alloc and memalign share glibc's memalign entry.
    return __libc_memalign(alignment, size);
  }
  int posix_memalign(void** out, std::size_t alignment, std::size_t size)
  {
    ++tCAllocations;
    void* p = __libc_memalign(alignment, size);
    // On failure *out is left untouched and 12 (ENOMEM) is returned, as posix_memalign reports
    // errors by return value.
    if (p == nullptr)
      return 12; // ENOMEM
    *out = p;
    return 0;
  }
  // Frees are not counted; operator delete reaches this too.
  void free(void* p) { __libc_free(p); }
}
#endif

namespace
{
// operator new is counted as such, not again as a C allocation.
void* rawAllocate(std::size_t size)
{
#if TARVEL_INTERPOSES
  return __libc_malloc(size);
#else
  return std::malloc(size);
#endif
}

void* countedAllocate(std::size_t size)
{
  ++tAllocations;
  // A request of 0 bytes asks for 1, so new(0) still yields a distinct non-null pointer.
  if (void* p = rawAllocate(size == 0 ? 1 : size))
    return p;
  throw std::bad_alloc();
}

void* countedAllocateAligned(std::size_t size, std::align_val_t alignment)
{
  ++tAllocations;
  const auto align = static_cast<std::size_t>(alignment);
  // Rounds up to a multiple of the alignment, which aligned_alloc requires: 100 bytes at 64 become
  // (100 + 63) / 64 · 64 = 128.
  const std::size_t rounded = ((size == 0 ? 1 : size) + align - 1) / align * align;
#if TARVEL_INTERPOSES
  if (void* p = __libc_memalign(align, rounded))
#elif defined(_WIN32)
  if (void* p = _aligned_malloc(rounded, align)) // the Windows C runtime has no aligned_alloc
#else
  if (void* p = std::aligned_alloc(align, rounded))
#endif
    return p;
  throw std::bad_alloc();
}

void freeAligned(void* p)
{
#if defined(_WIN32)
  _aligned_free(p); // what _aligned_malloc gave must go back through its own free
#else
  std::free(p);
#endif
}
} // namespace

// Snapshots this thread's counts; the accessors subtract them, so a nested counter sees only what
// came after it.
AllocationCounter::AllocationCounter() : mStart(tAllocations), mCStart(tCAllocations) {}
AllocationCounter::~AllocationCounter() = default;
std::size_t AllocationCounter::allocations() const { return tAllocations - mStart; }
std::size_t AllocationCounter::cAllocations() const { return tCAllocations - mCStart; }
bool AllocationCounter::countsCAllocations() { return TARVEL_INTERPOSES != 0; }

void* operator new(std::size_t size) { return countedAllocate(size); }
void* operator new[](std::size_t size) { return countedAllocate(size); }
// Turns the bad_alloc of the counting path into the nullptr the nothrow form must return.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
  try
  {
    return countedAllocate(size);
  }
  catch (...)
  {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new(std::size_t size, std::align_val_t a) { return countedAllocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return countedAllocateAligned(size, a); }

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { freeAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { freeAligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { freeAligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { freeAligned(p); }
