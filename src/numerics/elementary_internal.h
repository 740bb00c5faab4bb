// Internals of exp and pow shared by their two files and the tests: the run-time choice between the
// FMA and the plain path, the accurate phase on its own, and the multi-limb rounding of exact results.
#pragma once

#include <cstdint>

#include "numerics/processor.h"

namespace permalith::numerics::detail {

// Which instantiation of the fast phases exp and pow run. automatic asks the CPU on first use (FMA
// and the operating system's AVX state); the others force a path for tests and benchmarks. Forcing
// fma on a CPU without it is undefined.
enum class elementary_path { automatic, plain, fma };
void force_elementary_path(elementary_path path);

// The special values, then the accurate phase only: the tests' way to check it on its own.
double exp_accurate(double x);
double pow_accurate(double x, double y);

// The accurate phase behind the fast phase's rounding test. exp: x finite, not tiny, inside the
// range where the result is neither 0 nor infinite for sure. pow: x > 0 finite and not 1, y finite
// with 2^-64 <= |y| < 2^63; negative flips the sign of the result.
double exp_accurate_finite(double x);
double pow_accurate_positive(double x, double y, bool negative);

// The accurate phase's retry at 512 bits on its own, with the preconditions above (x > 0 for pow).
double exp_accurate_wide(double x);
double pow_accurate_wide(double x, double y);

// What the fast phases compute before their rounding tests, for the tests of the error bounds:
// exp(x_hi + x_lo) ~ (hi + lo) 2^scale and log(x) ~ hi + lo, with x a positive normal double.
struct fast_value {
  double hi;
  double lo;
  std::int64_t scale;
};
fast_value exp_fast_value(double x_hi, double x_lo, elementary_path path);
// The first attempts of exp and pow at exp(x_hi + x_lo) (hi + lo normalized) and of pow at log(x).
fast_value exp_quick_value(double x_hi, double x_lo, elementary_path path);
fast_value log_fast_value(double x, elementary_path path);
fast_value log_quick_value(double x, elementary_path path);

}  // namespace permalith::numerics::detail
