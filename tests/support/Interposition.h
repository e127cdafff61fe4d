#pragma once

// What the test counters need to stand in for C library functions: a program that defines malloc,
// pthread_mutex_lock or pthread_create itself is bound to its own definitions, and so is every library it loads
// (the VST3 module too, when the program exports them). Each stand-in finds the C library's own function with
// TARVEL_REAL and passes the call on.
//
// TARVEL_INTERPOSES is 1 where the counters stand in: with glibc, and not in the sanitizer builds, whose runtimes
// stand in for the same functions.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TARVEL_INTERPOSES 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TARVEL_INTERPOSES 0
#endif
#endif
#if !defined(TARVEL_INTERPOSES) && defined(__GLIBC__)
#define TARVEL_INTERPOSES 1
#endif
#if !defined(TARVEL_INTERPOSES)
#define TARVEL_INTERPOSES 0
#endif

#if TARVEL_INTERPOSES
#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

namespace Interposition
{
// The next definition of `name` after this program's (the C library's), found once and kept in `slot`. A
// function-local static of a type with a constant initialiser needs no guard: a guard may itself wait on a
// futex, that is call a stand-in again. Aborts when the C library has no such function.
inline void* Find(std::atomic<void*>& slot, const char* name, const char* version)
{
  void* function = slot.load(std::memory_order_acquire);
  if (function != nullptr)
    return function;
  if (version != nullptr)
    function = dlvsym(RTLD_NEXT, name, version);
  if (function == nullptr)
    function = dlsym(RTLD_NEXT, name);
  if (function == nullptr)
  {
    static const char message[] = "interposition: a C library function the counters stand in for is missing\n";
    [[maybe_unused]] const auto written = ::write(2, message, sizeof message - 1);
    std::abort();
  }
  slot.store(function, std::memory_order_release);
  return function;
}
} // namespace Interposition

// `real`: the C library's `name` (of a given symbol version where it has several).
#define TARVEL_REAL_VERSION(name, version)                                                                             \
  static std::atomic<void*> realSlot{nullptr};                                                                         \
  const auto real = reinterpret_cast<decltype(&::name)>(Interposition::Find(realSlot, #name, version))
#define TARVEL_REAL(name) TARVEL_REAL_VERSION(name, nullptr)
#endif
