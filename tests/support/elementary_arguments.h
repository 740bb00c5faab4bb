// Random arguments of exp and pow for the tests: uniform bit patterns, bit patterns with exponents
// that keep pow finite, the realistic ranges and the model's own arguments.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

#include "support/random_values.h"

namespace permalith::testing {

class elementary_arguments {
 public:
  explicit elementary_arguments(std::uint64_t seed) : random_(seed) {}

  double uniform(double low, double high) { return random_.uniform(low, high); }

  // Any double, NaNs and infinities included.
  double any_bits() { return std::bit_cast<double>(random_.bits()); }

  // exp: half over [-750, 710], where every kind of result lies; a quarter over [-1, 1]; a quarter
  // of both signs with magnitudes spread over 2^-60 .. 1, down to where exp(x) rounds to 1.
  double exp_range() {
    const std::uint64_t pick = random_.bits() % 4;
    if (pick < 2) return uniform(-750.0, 710.0);
    if (pick == 2) return uniform(-1.0, 1.0);
    return signed_spread(-60.0, 0.0);
  }

  std::pair<double, double> pow_any_bits() { return {any_bits(), any_bits()}; }

  // x any finite nonzero bit pattern, y chosen so that x^y lies around e^z, z uniform over
  // [-746, 710]: mostly finite and away from 1. An eighth of the bases are negative with the
  // exponent rounded to an integer.
  std::pair<double, double> pow_mostly_finite() {
    double x;
    do {
      x = std::bit_cast<double>(random_.bits() & 0x7fffffffffffffff);
    } while (!(x > 0.0 && x < __builtin_inf()) || x == 1.0);
    double y = uniform(-746.0, 710.0) / std::log(x);
    if (random_.bits() % 8 == 0) {
      x = -x;
      y = std::nearbyint(y);
    }
    return {x, y};
  }

  // pow: half with bases in (0, 1e6] and exponents in [-10, 10]; a quarter as the model's
  // (x / pc)^a, x / pc in [0.1, 100] and a in [0.5, 3]; a quarter as (1 - w)^m, w in [0, 1] and
  // m in [0, 3].
  std::pair<double, double> pow_range() {
    const std::uint64_t pick = random_.bits() % 4;
    if (pick < 2) return {uniform(0.0, 1.0e6), uniform(-10.0, 10.0)};
    if (pick == 2) return {uniform(0.1, 100.0), uniform(0.5, 3.0)};
    return {1.0 - uniform(0.0, 1.0), uniform(0.0, 3.0)};
  }

 private:
  double signed_spread(double low_log2, double high_log2) {
    const double magnitude = std::exp2(uniform(low_log2, high_log2));
    return (random_.bits() & 1) ? -magnitude : magnitude;
  }

  random_values random_;
};

}  // namespace permalith::testing
