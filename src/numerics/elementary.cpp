// Fast phases of exp and pow: double-double evaluation with a proven error bound, a rounding test,
// and the special values; what the test rejects goes to the accurate phase. Each fast phase is one
// template on the use of FMA, instantiated in a plain function and in one compiled for FMA, chosen
// at run time.
#include "numerics/elementary.h"

#include <atomic>
#include <bit>
#include <cstdint>

#include "numerics/elementary_internal.h"
#include "numerics/elementary_tables.h"
#include "numerics/processor.h"

namespace permalith::numerics {
namespace {

namespace T = elementary_tables;
using std::int64_t;
using std::uint64_t;

// Everything that may use FMA is inlined into its caller, so that the FMA instructions appear only
// in the functions compiled for FMA.
#define PERMALITH_ALWAYS_INLINE inline __attribute__((always_inline))
#define PERMALITH_FMA_TARGET __attribute__((target("fma")))

constexpr uint64_t sign_bit = 0x8000000000000000;
constexpr uint64_t quiet_bit = 0x0008000000000000;
constexpr double inf = __builtin_inf();

double from_bits(uint64_t bits) { return std::bit_cast<double>(bits); }
uint64_t to_bits(double x) { return std::bit_cast<uint64_t>(x); }

// 2^e for a normal exponent, from its bits.
double power_of_two(int64_t e) { return from_bits(static_cast<uint64_t>(e + 1023) << 52); }

// --- error-free transformations (Dekker's fast two-sum and two-product) ---

// s + t = a + b exactly, when a = 0 or |a| >= |b|.
PERMALITH_ALWAYS_INLINE void fast_two_sum(double a, double b, double& s, double& t) {
  s = a + b;
  t = b - (s - a);
}

// p + e = a b exactly (no overflow; without FMA, Veltkamp's split needs |a|, |b| < 2^995).
template <bool fma>
PERMALITH_ALWAYS_INLINE void two_product(double a, double b, double& p, double& e) {
  p = a * b;
  if constexpr (fma) {
    e = __builtin_fma(a, b, -p);
  } else {
    constexpr double split = 0x1p27 + 1.0;
    const double ca = split * a;
    const double a_hi = ca - (ca - a);
    const double a_lo = a - a_hi;
    const double cb = split * b;
    const double b_hi = cb - (cb - b);
    const double b_lo = b - b_hi;
    e = ((a_hi * b_hi - p) + a_hi * b_lo + a_lo * b_hi) + a_lo * b_lo;
  }
}

// a b + c, fused on the FMA path: one rounding instead of two, so every bound below, derived for
// two roundings, holds on both paths.
template <bool fma>
PERMALITH_ALWAYS_INLINE double mul_add(double a, double b, double c) {
  if constexpr (fma) {
    return __builtin_fma(a, b, c);
  } else {
    return a * b + c;
  }
}

// 2^((k & 127) / 128) from the table, and scale = k >> 7; with prescaled, times 2^scale.
template <bool prescaled>
PERMALITH_ALWAYS_INLINE T::double_double exp2_table_value(int64_t k, int64_t& scale) {
  scale = k >> 7;
  T::double_double t = T::exp2_fraction[k & 127];
  if constexpr (prescaled) {
    const double power = power_of_two(scale);
    t.hi *= power;
    t.lo *= power;
  }
  return t;
}

// --- exp(x_hi + x_lo) ---
//
// k = round(x_hi 128 / ln2), x = k ln2 / 128 + r, exp(x) = 2^(k >> 7) 2^((k & 127) / 128) exp(r).
// Requires |x_hi| < 746 (so |k| < 2^17.1) and |x_lo| <= 2^-40. Bounds relative to exp(r) >= 0.997:
//   r: |x_hi 128 / ln2 - k| <= 0.5 + 2^-35 on either path. r0 = x_hi - k L1 is exact (k L1 has at
//     most 52 bits; Sterbenz for k != 0), b = k L2 is exact, r_hi = r0 - b, and (r0 - r_hi) - b is
//     its rounding error exactly when |r0| >= |b|, otherwise (|r0| < |b| < 2^-25.4) within 2^-77.4;
//     adding x_lo - k L3 to it leaves r_hi + r_lo within 2^-77.3 of x - k ln2 / 128 (k L3 and the
//     truncation of L1 + L2 + L3 are below 2^-113). |r_hi| < 2^-8.52, |r_lo| < 2^-40.
//   exp(r_hi) - 1 = r_hi + r_hi^2 / 2 + r_hi^3 P(r_hi), P the Taylor terms 1/3! .. 1/6!:
//     truncation below 2^-71.94; r_hi^2 / 2 taken as s_hi / 2 = fl(r_hi^2) / 2, off by 2^-71.04;
//     the cubic term, about 2^-28.15, carries 5.2 roundings of 2^-53: 2^-78.8.
//   exp(r) - 1 = p + r_lo (1 + p) up to r_lo^2 / 2 < 2^-81, with p_hi + cubic for p in the product;
//     the sums into p_lo and the roundings of (1 + r_lo) cubic round by at most 2^-79.6 together.
//   2^(j/128) = t_hi + t_lo within 2^-106; t (1 + p): t_hi p_hi exact, t_hi (1 + r_lo) cubic rounded
//     (2^-80.15), t_lo times the cubic left out (2^-81.15), the low sums (2^-80).
// Relative error of (hi + lo) against exp(x) / 2^scale: below 2^-70.39. The rounding tests use
// 2^-70, which also covers the 2^-104 |hi| margin that makes the test safe against the rounding of
// l +- err (see rounds_alike).
constexpr double exp_error = 0x1p-70;

// With prescaled, 2^scale is folded into the table value, so that hi + lo is already at the result's
// scale; for 2^scale >= 2^-940 every part that matters stays normal (the smallest, near 2^-75 hi, is
// above 2^-1022) and the rounding test is the same as unscaled.
template <bool fma, bool prescaled = false>
PERMALITH_ALWAYS_INLINE void exp_core(double x_hi, double x_lo, double& hi, double& lo, int64_t& scale) {
  constexpr double shifter = 0x1.8p52;
  const double kd = mul_add<fma>(x_hi, T::exp_inverse_step, shifter) - shifter;
  const int64_t k = static_cast<int64_t>(kd);
  const double r0 = mul_add<fma>(-kd, T::exp_step_1, x_hi);
  const double b = kd * T::exp_step_2;
  const double r_hi = r0 - b;
  const double r_lo = ((r0 - r_hi) - b) + mul_add<fma>(-kd, T::exp_step_3, x_lo);

  const double* c = T::exp_coefficient;
  const double s_hi = r_hi * r_hi;
  const double P = mul_add<fma>(r_hi, c[1], c[0]) + s_hi * mul_add<fma>(r_hi, c[3], c[2]);
  const double cubic = (s_hi * r_hi) * P;
  double p_hi, p_lo;
  fast_two_sum(r_hi, 0.5 * s_hi, p_hi, p_lo);
  p_lo += mul_add<fma>(r_lo, p_hi, r_lo);

  const T::double_double t = exp2_table_value<prescaled>(k, scale);
  double a_hi, a_lo;
  two_product<fma>(t.hi, p_hi, a_hi, a_lo);
  double m;
  fast_two_sum(t.hi, a_hi, hi, m);
  // The cubic term, the latest to arrive, joins last: t_hi (1 + r_lo) cubic.
  const double early = mul_add<fma>(t.hi, p_lo, a_lo + mul_add<fma>(t.lo, p_hi, t.lo));
  lo = m + mul_add<fma>(t.hi * (1.0 + r_lo), cubic, early);
}

// A quicker first attempt at exp(x_hi + x_lo) for the common ranges, in double with the table value
// split: exp(x) ~ t_hi + lo, lo = t_hi r + t_hi q + t_lo (1 + r), q = r^2 (1/2 + r/3! + ... + r^4/6!).
// Bounds relative to the result: r = r0 - b rounded, off from x - k ln2 / 128 by 2^-61.52 + 2^-64.2,
// or by 2^-60.52 + 2^-64.2 with x_lo added (|x_lo| <= 2^-40); truncation 2^-71.9; q (about 2^-18)
// rounded 4 times: 2^-69; t_hi r and the last sum rounded (2^-61.52, 2^-61.5; one rounding fewer
// with FMA). Below 2^-59.45 in all. hi + lo is not normalized: |lo| < 2^-8.5 hi, where doubles are
// 2^-60 hi apart, so the rounding test's margin is 2^-60 |hi| (see rounds_alike): it uses 1.5 2^-59
// = 2^-58.4 > 2^-59.45 + 2^-60. About one argument in 30 fails it and goes on to exp_core.
constexpr double exp_quick_error = 0x1.8p-59;

template <bool fma, bool prescaled = false, bool with_low = false>
PERMALITH_ALWAYS_INLINE void exp_quick_core(double x_hi, double x_lo, double& hi, double& lo,
                                            int64_t& scale) {
  constexpr double shifter = 0x1.8p52;
  const double kd = mul_add<fma>(x_hi, T::exp_inverse_step, shifter) - shifter;
  const int64_t k = static_cast<int64_t>(kd);
  double r = mul_add<fma>(-kd, T::exp_step_1, x_hi) - kd * T::exp_step_2;
  if constexpr (with_low) r += x_lo;
  const double s = r * r;
  const double* c = T::exp_coefficient;
  const double Q = (mul_add<fma>(r, c[0], 0.5) + s * mul_add<fma>(r, c[2], c[1])) + (s * s) * c[3];
  const double q = s * Q;
  const T::double_double t = exp2_table_value<prescaled>(k, scale);
  hi = t.hi;
  lo = mul_add<fma>(t.hi, r, mul_add<fma>(t.hi, q, mul_add<fma>(t.lo, r, t.lo)));
}

// Whether every value within err of hi + lo rounds to fl(hi + lo). The map y -> fl(hi + fl(y)) is
// monotonic; it can differ from y -> fl(hi + y) only where fl(y) lands on a midpoint's offset, a
// double. With err at least the error bound plus 2^-104 |hi|, l + err passes any midpoint offset
// in [l - bound, l + bound] by more than the spacing of doubles there, so the two ends round apart
// whenever the interval holds a midpoint.
PERMALITH_ALWAYS_INLINE bool rounds_alike(double hi, double lo, double err) {
  return hi + (lo - err) == hi + (lo + err);
}

// The correctly rounded (hi + lo) 2^scale, hi in [0.99, 2.01], with err bounding the error of hi + lo
// (err < 2^-60 hi), for any scale at which the result is not surely 0 (scale >= -1077): overflow
// gives inf, results below 2^-1022 are rounded at the subnormals' spacing. False if undecided.
bool round_scaled(double hi, double lo, double err, int64_t scale, double& out) {
  if (scale >= -1021 || (scale == -1022 && hi > 1.0)) {
    if (!rounds_alike(hi, lo, err)) return false;
    const double rounded = hi + lo;
    if (scale > 1024) {
      out = inf;
    } else if (scale == 1024) {
      out = rounded * 0x1p1023 * 2.0;
    } else {
      out = rounded * power_of_two(scale);
    }
    return true;
  }
  // In units of 2^-1074: H + L < 2^52 + 1, rounded to an integer at the subnormals' spacing.
  const double unit_scale = power_of_two(scale + 1074);
  const double H = hi * unit_scale;
  const double L = lo * unit_scale;
  constexpr double two_52 = 0x1p52;
  const double n = (H + two_52) - two_52;  // H rounded to an integer; H - n is exact, |H - n| <= 1/2
  const double f = (H - n) + L;            // |f| < 1.6, rounded by less than 2^-52.3
  const double D = err * unit_scale + 0x1p-51;
  constexpr double shifter = 0x1.8p52;
  const double j = (f + shifter) - shifter;
  if (!(f - D > j - 0.5 && f + D < j + 0.5)) return false;
  out = from_bits(static_cast<uint64_t>(n + j));  // an integer count of 2^-1074
  return true;
}

// --- exp ---

// NaN, infinities, and the arguments whose result is surely infinite or 0.
bool exp_outside_range(double x, double& out) {
  const uint64_t ix = to_bits(x);
  if ((ix & ~sign_bit) > 0x7ff0000000000000) {
    out = from_bits(ix | quiet_bit);
  } else if (x > 709.79) {  // exp(709.79) > 2^1024
    out = inf;
  } else if (x < -745.2) {  // exp(-745.2) < 2^-1075
    out = 0.0;
  } else {
    return false;
  }
  return true;
}

template <bool fma>
PERMALITH_ALWAYS_INLINE double exp_rare(double x) {
  if ((to_bits(x) & ~sign_bit) < 0x3c90000000000000) return 1.0;  // |x| < 2^-54: within 2^-54 of 1
  double hi, lo, out;
  if (exp_outside_range(x, out)) return out;
  int64_t scale;
  exp_core<fma>(x, 0.0, hi, lo, scale);
  if (round_scaled(hi, lo, hi * exp_error, scale, out)) return out;
  return detail::exp_accurate_finite(x);
}

[[gnu::noinline]] double exp_rare_plain(double x) { return exp_rare<false>(x); }
[[gnu::noinline]] PERMALITH_FMA_TARGET double exp_rare_fma(double x) { return exp_rare<true>(x); }

template <bool fma>
PERMALITH_ALWAYS_INLINE double exp_body(double x) {
  // One range test: 2^-54 <= |x| < 512, where the result is normal and finite.
  const uint64_t exponent = (to_bits(x) >> 52) & 0x7ff;
  if (exponent - 0x3c9 >= 0x408 - 0x3c9) [[unlikely]] {
    if constexpr (fma)
      return exp_rare_fma(x);
    else
      return exp_rare_plain(x);
  }
  double hi, lo;
  int64_t scale;
  exp_quick_core<fma, true>(x, 0.0, hi, lo, scale);
  if (rounds_alike(hi, lo, hi * exp_quick_error)) [[likely]]
    return hi + lo;
  exp_core<fma, true>(x, 0.0, hi, lo, scale);
  if (rounds_alike(hi, lo, hi * exp_error)) [[likely]]
    return hi + lo;
  return detail::exp_accurate_finite(x);
}

double exp_plain(double x) { return exp_body<false>(x); }
PERMALITH_FMA_TARGET double exp_fma(double x) { return exp_body<true>(x); }

// --- log(x) for pow ---
//
// x = 2^e m with m in [0x1.6ap-1, 0x1.6ap0) and bucket i; r from the table, t = m r - 1 exact;
// log x = e ln2 - log r + log(1 + t), |t| < 2^-7.96. The high parts e ln2_hi - log(r)_hi, + t, - t^2/2
// are summed exactly by fast two-sums: |e ln2_hi| > 0.69 > |log r| or e = 0; |log r| > |t| or r = 1
// (the table generator checks it, and that -log r + t stays above t^2/2); t^3 / 3 is carried in
// double-double; the rest, t^4 (-1/4 + t/5 - ... + t^6/10) evaluated by Estrin's scheme, in double:
// 7.1 roundings of 2^-53 of its size with its sum into the low part; truncation after t^10 below
// 2^-91. The table generator bounds the relative error over every bucket by this: 2^-76.15
// (exponent 0 is the worst; e ln2_lo's rounding adds 2^-96 relative otherwise). The rounding test
// uses 1.5 2^-76 = 2^-75.4.
constexpr double log_error = 0x1.8p-76;

template <bool fma>
PERMALITH_ALWAYS_INLINE void log_core(uint64_t ix, int64_t extra_exponent, double& hi, double& lo) {
  constexpr uint64_t low_bound = 0x3fe6a00000000000;  // bits of 0x1.6ap-1
  const uint64_t tmp = ix - low_bound;
  const int64_t e = (static_cast<int64_t>(tmp) >> 52) + extra_exponent;
  const T::log_reciprocal_entry& entry = T::log_reciprocal[(tmp >> 44) & 0xff];
  const double m = from_bits(ix - (tmp & 0xfff0000000000000));
  const double r = entry.r;
  double t;
  if constexpr (fma) {
    t = __builtin_fma(m, r, -1.0);
  } else {
    // m = m_hi + m_lo with m_hi of 26 bits: m_hi r and m_lo r are exact, m_hi r - 1 is exact
    // (Sterbenz), and their sum is t, which is representable.
    const double m_hi = from_bits(to_bits(m) & 0xfffffffff8000000);
    const double m_lo = m - m_hi;
    t = (m_hi * r - 1.0) + m_lo * r;
  }
  const double ed = static_cast<double>(e);

  double s_hi, s_lo;
  two_product<fma>(t, t, s_hi, s_lo);
  double u_hi, u_lo;
  two_product<fma>(t, s_hi, u_hi, u_lo);
  u_lo += t * s_lo;
  double c_hi, c_lo;
  two_product<fma>(u_hi, T::log_third_hi, c_hi, c_lo);
  c_lo += u_hi * T::log_third_lo + u_lo * T::log_third_hi;
  const double* c = T::log_coefficient;
  const double s2 = s_hi * s_hi;
  const double W = (mul_add<fma>(t, c[1], c[0]) + s_hi * mul_add<fma>(t, c[3], c[2])) +
                   s2 * mul_add<fma>(s_hi, c[6], mul_add<fma>(t, c[5], c[4]));
  const double quartic = s2 * W;

  double a_hi, a_lo, b_hi, b_lo, d_hi, d_lo, f_hi, f_lo;
  fast_two_sum(ed * T::log_ln2_hi, entry.neg_log_r_hi, a_hi, a_lo);
  fast_two_sum(a_hi, t, b_hi, b_lo);
  fast_two_sum(b_hi, -0.5 * s_hi, d_hi, d_lo);
  fast_two_sum(d_hi, c_hi, f_hi, f_lo);
  const double tiny = ((((f_lo + d_lo) + b_lo) + a_lo) + entry.neg_log_r_lo) + (c_lo - 0.5 * s_lo);
  const double low = tiny + (ed * T::log_ln2_lo + quartic);
  fast_two_sum(f_hi, low, hi, lo);
}

// --- pow ---

// Sign flip of a result for a negative base with an odd exponent.
double with_sign(double value, bool negative) { return negative ? -value : value; }

template <bool fma>
PERMALITH_ALWAYS_INLINE double pow_positive(double x, double y, bool negative) {
  uint64_t ix = to_bits(x);
  int64_t extra_exponent = 0;
  if (ix < 0x0010000000000000) {  // subnormal: scale into the normal range
    ix = to_bits(x * 0x1p64);
    extra_exponent = -64;
  }
  double l_hi, l_lo;
  log_core<fma>(ix, extra_exponent, l_hi, l_lo);
  // z = y log x: two-product exact, y l_lo rounded by 2^-105 |z|.
  double z_hi, z_lo;
  two_product<fma>(y, l_hi, z_hi, z_lo);
  z_lo += y * l_lo;
  const double az = z_hi < 0 ? -z_hi : z_hi;
  if (az > 745.2) {
    if (z_hi > 0) return with_sign(inf, negative);
    return with_sign(0.0, negative);
  }
  // exp(z + dz) = exp(z)(1 + dz + ...), |dz| <= |z| (2^-76.15 + 2^-103) < |z| log_error.
  const double relative_error = exp_error + az * log_error;
  double hi, lo, out;
  int64_t scale;
  if (az < 650.0) {  // 2^scale >= 2^-940: the prescaled low parts stay normal
    exp_quick_core<fma, true, true>(z_hi, z_lo, hi, lo, scale);
    if (rounds_alike(hi, lo, hi * (exp_quick_error + az * log_error))) [[likely]]
      return with_sign(hi + lo, negative);
    exp_core<fma, true>(z_hi, z_lo, hi, lo, scale);
    if (rounds_alike(hi, lo, hi * relative_error)) [[likely]]
      return with_sign(hi + lo, negative);
  } else {
    exp_core<fma>(z_hi, z_lo, hi, lo, scale);
    if (round_scaled(hi, lo, hi * relative_error, scale, out)) return with_sign(out, negative);
  }
  return detail::pow_accurate_positive(x, y, negative);
}

// 0: not an integer, 1: odd integer, 2: even integer (y finite).
int integer_kind(uint64_t iy) {
  const int64_t e = static_cast<int64_t>((iy >> 52) & 0x7ff) - 1023;
  if ((iy << 1) == 0) return 2;
  if (e < 0) return 0;
  if (e >= 53) return 2;
  const uint64_t fraction_mask = (uint64_t{1} << (52 - e)) - 1;
  if (iy & fraction_mask) return 0;
  return ((iy >> (52 - e)) & 1) ? 1 : 2;
}

// Every case outside the common one: NaN, zeros, infinities, negative and subnormal bases, tiny and
// huge exponents. accurate_only sends the remaining general case to the accurate phase alone.
template <bool fma>
PERMALITH_ALWAYS_INLINE double pow_rare(double x, double y, bool accurate_only) {
  const uint64_t ix = to_bits(x);
  const uint64_t iy = to_bits(y);
  const uint64_t ax = ix & ~sign_bit;
  const uint64_t ay = iy & ~sign_bit;
  if (ay == 0 || ix == 0x3ff0000000000000) return 1.0;
  if (ax > 0x7ff0000000000000) return from_bits(ix | quiet_bit);
  if (ay > 0x7ff0000000000000) return from_bits(iy | quiet_bit);
  const bool y_negative = iy & sign_bit;
  if (ay == 0x7ff0000000000000) {  // y = +-inf
    if (ax == 0x3ff0000000000000) return 1.0;
    return ((ax < 0x3ff0000000000000) == y_negative) ? inf : 0.0;
  }
  const int kind = integer_kind(iy);
  const bool negative = (ix & sign_bit) && kind == 1;
  if (ax == 0 || ax == 0x7ff0000000000000) {  // x = +-0 or +-inf
    const bool huge = (ax == 0) == y_negative;
    return with_sign(huge ? inf : 0.0, negative);
  }
  if ((ix & sign_bit) && kind == 0) return from_bits(0x7ff8000000000000);
  const double a = from_bits(ax);
  if (ax == 0x3ff0000000000000) return with_sign(1.0, negative);
  if (ay < 0x3bf0000000000000) return with_sign(1.0, negative);  // |y log x| < 2^-54.4
  if (ay >= 0x43e0000000000000) {                                // |y| >= 2^63: |y log x| >= 2^10
    return with_sign(((ax < 0x3ff0000000000000) == y_negative) ? inf : 0.0, negative);
  }
  if (accurate_only) return detail::pow_accurate_positive(a, y, negative);
  return pow_positive<fma>(a, y, negative);
}

[[gnu::noinline]] double pow_rare_plain(double x, double y) { return pow_rare<false>(x, y, false); }
[[gnu::noinline]] PERMALITH_FMA_TARGET double pow_rare_fma(double x, double y) {
  return pow_rare<true>(x, y, false);
}

template <bool fma>
PERMALITH_ALWAYS_INLINE double pow_body(double x, double y) {
  // The common case in two range tests: x positive and normal, 2^-64 <= |y| < 2^63.
  const uint64_t ix = to_bits(x);
  const uint64_t y_exponent = (to_bits(y) >> 52) & 0x7ff;
  if (ix - 0x0010000000000000 >= 0x7fe0000000000000 || y_exponent - 0x3bf >= 0x43e - 0x3bf ||
      ix == 0x3ff0000000000000) [[unlikely]] {
    if constexpr (fma)
      return pow_rare_fma(x, y);
    else
      return pow_rare_plain(x, y);
  }
  return pow_positive<fma>(x, y, false);
}

double pow_plain(double x, double y) { return pow_body<false>(x, y); }
PERMALITH_FMA_TARGET double pow_fma(double x, double y) { return pow_body<true>(x, y); }

// --- the run-time choice ---

// 0: not asked yet, 1: plain, 2: FMA. A plain int (nothing runs at load), read and written
// atomically; threads that race on the first call all store the same answer.
constinit int path_choice = 0;

void store_path(int choice) { std::atomic_ref<int>(path_choice).store(choice, std::memory_order_relaxed); }

int choose_path() {
  const int choice = detail::cpu_has_fma() ? 2 : 1;
  store_path(choice);
  return choice;
}

PERMALITH_ALWAYS_INLINE bool use_fma() {
  int choice = std::atomic_ref<int>(path_choice).load(std::memory_order_relaxed);
  if (choice == 0) [[unlikely]]
    choice = choose_path();
  return choice == 2;
}

PERMALITH_FMA_TARGET detail::fast_value exp_fast_value_fma(double x_hi, double x_lo) {
  detail::fast_value v;
  exp_core<true>(x_hi, x_lo, v.hi, v.lo, v.scale);
  return v;
}

PERMALITH_FMA_TARGET detail::fast_value exp_quick_value_fma(double x_hi, double x_lo) {
  detail::fast_value v;
  exp_quick_core<true, false, true>(x_hi, x_lo, v.hi, v.lo, v.scale);
  return v;
}

PERMALITH_FMA_TARGET detail::fast_value log_fast_value_fma(double x) {
  detail::fast_value v{0.0, 0.0, 0};
  log_core<true>(to_bits(x), 0, v.hi, v.lo);
  return v;
}

}  // namespace

double exp(double x) { return use_fma() ? exp_fma(x) : exp_plain(x); }

double pow(double x, double y) { return use_fma() ? pow_fma(x, y) : pow_plain(x, y); }

namespace detail {

void force_elementary_path(elementary_path path) {
  switch (path) {
    case elementary_path::automatic:
      store_path(0);
      break;
    case elementary_path::plain:
      store_path(1);
      break;
    case elementary_path::fma:
      store_path(2);
      break;
  }
}

double exp_accurate(double x) {
  double out;
  if (exp_outside_range(x, out)) return out;
  return exp_accurate_finite(x);
}

double pow_accurate(double x, double y) { return pow_rare<false>(x, y, true); }

fast_value exp_fast_value(double x_hi, double x_lo, elementary_path path) {
  if (path == elementary_path::fma) return exp_fast_value_fma(x_hi, x_lo);
  fast_value v;
  exp_core<false>(x_hi, x_lo, v.hi, v.lo, v.scale);
  return v;
}

fast_value exp_quick_value(double x_hi, double x_lo, elementary_path path) {
  if (path == elementary_path::fma) return exp_quick_value_fma(x_hi, x_lo);
  fast_value v;
  exp_quick_core<false, false, true>(x_hi, x_lo, v.hi, v.lo, v.scale);
  return v;
}

fast_value log_fast_value(double x, elementary_path path) {
  if (path == elementary_path::fma) return log_fast_value_fma(x);
  fast_value v{0.0, 0.0, 0};
  log_core<false>(to_bits(x), 0, v.hi, v.lo);
  return v;
}

}  // namespace detail
}  // namespace permalith::numerics
