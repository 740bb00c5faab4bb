// The processor's extensions beyond SSE2, from cpuid, and the register state the operating system saves.
#include "numerics/processor.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <cpuid.h>
#endif

namespace permalith::numerics::detail {
namespace {

#if defined(__x86_64__) || defined(_M_X64)
// cpuid leaf 1 names AVX and the operating system's use of xgetbv, and the operating system saves
// the SSE and AVX register state (XCR0 bits 1 and 2); ecx_flags are further bits of leaf 1's ecx.
bool avx_state_with(unsigned ecx_flags) {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  constexpr unsigned osxsave_flag = 1u << 27, avx_flag = 1u << 28;
  const unsigned wanted = ecx_flags | osxsave_flag | avx_flag;
  if ((ecx & wanted) != wanted) return false;
  unsigned xcr0_low = 0, xcr0_high = 0;
  __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
  return (xcr0_low & 6u) == 6u;
}
#endif

}  // namespace

bool cpu_has_fma() {
#if defined(__x86_64__) || defined(_M_X64)
  constexpr unsigned fma_flag = 1u << 12;
  return avx_state_with(fma_flag);
#else
  return false;
#endif
}

bool cpu_has_avx2() {
#if defined(__x86_64__) || defined(_M_X64)
  if (!avx_state_with(0)) return false;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  constexpr unsigned avx2_flag = 1u << 5;  // leaf 7, sub-leaf 0, ebx
  return (ebx & avx2_flag) != 0;
#else
  return false;
#endif
}

}  // namespace permalith::numerics::detail
