// What the processor offers beyond SSE2 for the routines that have a second instantiation compiled
// for it, as cpuid and the operating system's saved register state report it.
#pragma once

#include <atomic>

namespace permalith::numerics::detail {

// FMA, with the AVX register state saved by the operating system.
bool cpu_has_fma();

// AVX2, with the AVX register state saved by the operating system.
bool cpu_has_avx2();

// Whether a routine runs its instantiation for an extension or its SSE2 one. The CPU is asked on first
// use and the answer kept in a plain int (nothing runs at load), read and written atomically; threads
// that race on the first call all store the same answer. Tests may force either side.
class extension_choice {
 public:
  enum class forced { automatic, without_extension, with_extension };

  constexpr explicit extension_choice(bool (*cpu_has_extension)()) noexcept
      : cpu_has_extension_(cpu_has_extension) {}

  inline __attribute__((always_inline)) bool use_extension() noexcept {
    const int state = std::atomic_ref<int>(state_).load(std::memory_order_relaxed);
    if (state == unasked) [[unlikely]]
      return ask();
    return state == extension;
  }

  void force(forced choice) noexcept {
    store(choice == forced::automatic           ? unasked
          : choice == forced::without_extension ? sse2_only
                                                : extension);
  }

 private:
  static constexpr int unasked = 0, sse2_only = 1, extension = 2;

  [[gnu::noinline]] bool ask() noexcept {
    const bool has_extension = cpu_has_extension_();
    store(has_extension ? extension : sse2_only);
    return has_extension;
  }

  void store(int state) noexcept { std::atomic_ref<int>(state_).store(state, std::memory_order_relaxed); }

  bool (*cpu_has_extension_)();
  int state_ = unasked;
};

}  // namespace permalith::numerics::detail
