// The library's own exp and pow, correctly rounded (to nearest, ties to even) for every double
// argument, so that every build and every CPU gives the same bits whatever floating-point state the
// host leaves in the x87 unit; and the square root, which is the SSE2 instruction.
#pragma once

#include <emmintrin.h>

namespace permalith::numerics {

// The square root, correctly rounded, by the SSE2 instruction: never the C runtime's sqrt, which
// std::sqrt may call and which in the mingw runtime is x87 code whose result follows the host's
// precision control. sqrt(-0) = -0; a negative argument gives the processor's default NaN.
inline double sqrt(double x) noexcept {
  const __m128d v = _mm_set_sd(x);
  return _mm_cvtsd_f64(_mm_sqrt_sd(v, v));
}

// e^x. exp(NaN) is NaN, exp(+inf) = +inf, exp(-inf) = +0; overflow gives +inf and underflow goes
// through the subnormals to +0.
double exp(double x);

// x^y with the special values of C99 Annex F: pow(x, +-0) = 1 and pow(+1, y) = 1 even for a NaN,
// pow(-1, +-inf) = 1, otherwise NaN in gives NaN out; the sign rules for a zero or infinite base and
// for a negative base with an integer exponent; a negative finite base with a non-integer finite
// exponent gives NaN.
double pow(double x, double y);

}  // namespace permalith::numerics
