// What the processor offers beyond SSE2 for the routines that have a second instantiation compiled
// for it, as cpuid and the operating system's saved register state report it.
#pragma once

namespace permalith::numerics::detail {

// FMA, with the AVX register state saved by the operating system.
bool cpu_has_fma();

// AVX2, with the AVX register state saved by the operating system.
bool cpu_has_avx2();

}  // namespace permalith::numerics::detail
