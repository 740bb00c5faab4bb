// Fast phases of exp and pow: a first attempt in double arithmetic, then a double-double evaluation,
// each with a proven error bound and a rounding test, and the special values; what the tests reject
// goes to the accurate phase. Each fast phase is one template on the use of FMA, instantiated in a
// plain function and in one compiled for FMA, chosen at run time.
#include "numerics/elementary.h"

#include <emmintrin.h>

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

// Adding 1.5 2^52 rounds a double below 2^51 to an integer, which then fills the low bits of the sum.
constexpr double shifter = 0x1.8p52;
constexpr uint64_t shifter_bits = 0x4338000000000000;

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

// a with the low 27 bits of its significand cleared, 26 significant bits left; a - high_26(a) is
// exact. The mask is applied in the floating-point register.
PERMALITH_ALWAYS_INLINE double high_26(double a) {
  const __m128d mask = _mm_castsi128_pd(_mm_set1_epi64x(static_cast<long long>(0xfffffffff8000000)));
  return _mm_cvtsd_f64(_mm_and_pd(_mm_set_sd(a), mask));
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

// --- the first attempt at exp(x_hi + x_lo) ---
//
// The same reduction in double: k from x_hi, r0 = x_hi - k L1 exact, w = x_lo - k L2 (exact for
// x_lo = 0: k L2 has at most 53 bits), r = r0 + w rounded, by 2^-62 at most (|r| < 2^-8). With
// 2^(j/128) = T (1 + tail) and q the table's polynomial (r^2 q ~ exp(r) - 1 - r),
//   exp(x) / 2^(k >> 7) ~ T + T r + T (r^2 q + tail (1 + r)),
// the first two terms rounded to hi with the rounding error e1 = T r - (hi - T) recovered by an FMA;
// without FMA hi = T and lo takes T r rounded. Bounds relative to the result (exp(r) >= 0.9973):
//   |r| <= (1/2 + 2^-35) ln2/128 + 2^-42 < 0x1.63p-9, the polynomial's range: its error < 2^-63.64;
//   r's rounding and w's (2^-79.7), times exp(r): 2^-62.0; k L3 left out: |k| < 2^17.07, 2^-65.10;
//   r^2 q evaluated with 3.2 roundings of its 2^-18.06 (4.2 without FMA): 2^-69.4; tail r^2 q left
//   out, and low, T low and lo rounded: 2^-71.06 each; the table's tail and e1: 2^-77 together.
//   Below 2^-61.45 in all with FMA. Without FMA, T r and lo round by 2^-61.53 each instead of e1
//   and lo: below 2^-59.91.
// With prescaled, inside the window of k >> 7 in [-990, 1023], the parts rounded at the subnormal
// spacing weigh below 2^-85 and the bounds hold at the result's scale.
constexpr double exp_quick_error_fma = 0x1.78p-62;   // 2^-61.44
constexpr double exp_quick_error_plain = 0x1.1p-60;  // 2^-59.91

template <bool fma>
constexpr double exp_quick_error = fma ? exp_quick_error_fma : exp_quick_error_plain;

constexpr int64_t quick_k_low = -990 * 128;
constexpr int64_t quick_k_high = 1024 * 128 - 1;

// z = shifter + k ends in the bits of k: its bits are in the window exactly when k is.
PERMALITH_ALWAYS_INLINE bool in_quick_window(uint64_t z_bits) {
  return z_bits - (shifter_bits + quick_k_low) <= static_cast<uint64_t>(quick_k_high - quick_k_low);
}

// k >> 7 from the bits of z.
int64_t quick_scale(uint64_t z_bits) { return static_cast<int64_t>(z_bits << 45) >> 52; }

// 2^(j/128) 2^(k >> 7), j = k & 127: the table's high part with k >> 7 added to its exponent field,
// exact while the result is normal.
PERMALITH_ALWAYS_INLINE double exp2_scaled_high(uint64_t z_bits) {
  return from_bits(to_bits(T::exp2_fraction[z_bits & 127].hi) + ((z_bits >> 7) << 52));
}

// s + t ~ exp(x_hi + x_lo) / 2^(k >> 7), s = fl(s + t), for |x_hi| < 746 and |x_lo| <= 2^-42; with
// prescaled at the result's scale, valid only inside the window (the caller checks z_bits).
template <bool fma, bool prescaled, bool with_low = true>
PERMALITH_ALWAYS_INLINE void exp_quick_core(double x_hi, double x_lo, double& s, double& t,
                                            uint64_t& z_bits) {
  // z and r0 from a product and a sum on both paths: k is still nearest to a value within 2^-35 of
  // x_hi 128/ln2 and r0 exact, and unlike an FMA, which overwrites one of its operands, they need
  // no copy of x_hi or kd, which costs more than the sum on the FMA path.
  const double z = x_hi * T::exp_inverse_step + shifter;
  z_bits = to_bits(z);
  const double kd = z - shifter;
  const double w = with_low ? mul_add<fma>(-kd, T::exp_step_2, x_lo) : -kd * T::exp_step_2;
  const double r0 = x_hi - kd * T::exp_step_1;
  const double r = r0 + w;
  const double* c = T::exp_quick_coefficient;
  const double r2 = r * r;
  const double q = mul_add<fma>(r2, mul_add<fma>(r, c[3], c[2]), mul_add<fma>(r, c[1], c[0]));
  const uint64_t j = z_bits & 127;
  const double tail = T::exp2_fraction_tail[j];
  const double low = mul_add<fma>(r2, q, mul_add<fma>(tail, r, tail));
  const double T_value = prescaled ? exp2_scaled_high(z_bits) : T::exp2_fraction[j].hi;
  double hi, lo;
  if constexpr (fma) {
    hi = __builtin_fma(T_value, r, T_value);
    lo = T_value * low + __builtin_fma(T_value, r, T_value - hi);
  } else {
    hi = T_value;
    lo = T_value * r + T_value * low;
  }
  fast_two_sum(hi, lo, s, t);
}

// Whether s, the double nearest s + t, is also the double nearest every v with |v - (s + t)| <= m |s|,
// 2^54 m <= 1/24, given factor >= 1 + 1.05 2^54 m: s + t factor rounds to s only if |t| factor is at
// most half the spacing g on t's side, and g/2 >= 2^-54 |s|, so |t| + m |s| < g/2 and v stays between
// the midpoints around s. Without FMA t factor is rounded first, by far less than the 5 % of slack,
// which also covers taking a bound relative to v as one relative to s.
template <bool fma>
PERMALITH_ALWAYS_INLINE bool rounds_to(double s, double t, double factor) {
  return mul_add<fma>(t, factor, s) == s;
}

template <bool fma>
constexpr double exp_quick_factor = 1.0 + 1.05 * 0x1p54 * exp_quick_error<fma>;

// Whether every value within err of hi + lo rounds to fl(hi + lo). The map y -> fl(hi + fl(y)) is
// monotonic; it can differ from y -> fl(hi + y) only where fl(y) lands on a midpoint's offset, a
// double. With err at least the error bound plus 2^-104 |hi|, l + err passes any midpoint offset
// in [l - bound, l + bound] by more than the spacing of doubles there, so the two ends round apart
// whenever the interval holds a midpoint.
PERMALITH_ALWAYS_INLINE bool rounds_alike(double hi, double lo, double err) {
  return hi + (lo - err) == hi + (lo + err);
}

// The correctly rounded (hi + lo) 2^scale, hi in [0.99, 2.01], with err bounding the error of hi + lo
// (err < 2^-58 hi), for any scale at which the result is not surely 0 (scale >= -1077): overflow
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

// The double-double attempt and the accurate phase, for the arguments that the first attempt leaves
// undecided.
template <bool fma>
PERMALITH_ALWAYS_INLINE double exp_second_attempt(double x) {
  if ((to_bits(x) & ~sign_bit) < 0x3c90000000000000) return 1.0;  // |x| < 2^-54: within 2^-54 of 1
  double hi, lo, out;
  int64_t scale;
  exp_core<fma>(x, 0.0, hi, lo, scale);
  if (round_scaled(hi, lo, hi * exp_error, scale, out)) return out;
  return detail::exp_accurate_finite(x);
}

[[gnu::noinline]] double exp_second_attempt_plain(double x) { return exp_second_attempt<false>(x); }
[[gnu::noinline]] PERMALITH_FMA_TARGET double exp_second_attempt_fma(double x) {
  return exp_second_attempt<true>(x);
}

// Arguments outside the first attempt's window: NaN, infinities, results that are surely infinite
// or 0, and those above 2^1023 or below 2^-990, where the first attempt is rounded at the result's
// scale by round_scaled (its s + t is normalized, in [0.997, 2.006], with an error below 2^-59.9 s).
template <bool fma>
PERMALITH_ALWAYS_INLINE double exp_outside_window(double x) {
  double out;
  if (exp_outside_range(x, out)) return out;
  double s, t;
  uint64_t z_bits;
  exp_quick_core<fma, false, false>(x, 0.0, s, t, z_bits);
  if (round_scaled(s, t, s * (exp_quick_error<fma> + 0x1p-100), quick_scale(z_bits), out)) return out;
  if constexpr (fma)
    return exp_second_attempt_fma(x);
  else
    return exp_second_attempt_plain(x);
}

[[gnu::noinline]] double exp_outside_window_plain(double x) { return exp_outside_window<false>(x); }
[[gnu::noinline]] PERMALITH_FMA_TARGET double exp_outside_window_fma(double x) {
  return exp_outside_window<true>(x);
}

template <bool fma>
PERMALITH_ALWAYS_INLINE double exp_body(double x) {
  // No test of x up front: NaN, infinities and every x too large for the window leave z's bits
  // outside it, and tiny x (k = 0) need none.
  double s, t;
  uint64_t z_bits;
  exp_quick_core<fma, true, false>(x, 0.0, s, t, z_bits);
  if (!in_quick_window(z_bits)) [[unlikely]] {
    if constexpr (fma)
      return exp_outside_window_fma(x);
    else
      return exp_outside_window_plain(x);
  }
  if (rounds_to<fma>(s, t, exp_quick_factor<fma>)) [[likely]]
    return s;
  if constexpr (fma)
    return exp_second_attempt_fma(x);
  else
    return exp_second_attempt_plain(x);
}

double exp_plain(double x) { return exp_body<false>(x); }
PERMALITH_FMA_TARGET double exp_fma(double x) { return exp_body<true>(x); }

// --- log(x) for pow ---

// x = 2^e m with m in [0x1.6ap-1, 0x1.6ap0): the bucket's entry, r near 1/m, and t = m r - 1, exact.
struct log_reduction {
  double t;
  double e;
  const T::log_reciprocal_entry* entry;
};

template <bool fma>
PERMALITH_ALWAYS_INLINE log_reduction reduce_log_argument(uint64_t ix, int64_t extra_exponent) {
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
  return {t, static_cast<double>(e), &entry};
}

// log x = e ln2 - log r + log(1 + t), |t| < 2^-7.96; -log r = hi + lo within 2^-97, hi on the grid
// of ln2_hi. The high parts e ln2_hi - log(r)_hi, + t, - t^2/2 are summed exactly by fast two-sums:
// |e ln2_hi| > 0.69 > |log r| or e = 0; |log r| > |t| or r = 1 (the table generator checks it, and
// that -log r + t stays above t^2/2); t^3 / 3 is carried in double-double; the rest, t^4 (-1/4 +
// t/5 - ... + t^6/10) evaluated by Estrin's scheme, in double: 7.1 roundings of 2^-53 of its size
// with its sum into the low part; truncation after t^10 below 2^-91. The table generator bounds the
// relative error over every bucket by this: 2^-76.15 (exponent 0 is the worst; e ln2_lo's rounding
// adds 2^-96 relative otherwise). The rounding test uses 1.5 2^-76 = 2^-75.4.
constexpr double log_error = 0x1.8p-76;

template <bool fma>
PERMALITH_ALWAYS_INLINE void log_core(uint64_t ix, int64_t extra_exponent, double& hi, double& lo) {
  const auto [t, ed, entry] = reduce_log_argument<fma>(ix, extra_exponent);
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
  fast_two_sum(ed * T::log_ln2_hi, entry->neg_log_r_hi, a_hi, a_lo);
  fast_two_sum(a_hi, t, b_hi, b_lo);
  fast_two_sum(b_hi, -0.5 * s_hi, d_hi, d_lo);
  fast_two_sum(d_hi, c_hi, f_hi, f_lo);
  const double tiny = ((((f_lo + d_lo) + b_lo) + a_lo) + entry->neg_log_r_lo) + (c_lo - 0.5 * s_lo);
  const double low = tiny + (ed * T::log_ln2_lo + quartic);
  fast_two_sum(f_hi, low, hi, lo);
}

// The first attempt at log x for a positive normal x, with the same reduction: e ln2_hi - log(r)_hi
// is exact (both on the grid of 2^-42, below 2^10); + t and - t^2/2, the latter exactly as
// s2 + s2_lo, are summed by fast two-sums under the conditions above; t^3 P(t), the table's
// polynomial, and the low terms are summed in double; hi + lo is normalized. The table generator
// bounds the absolute error of hi + lo by 2^-75.40 for every exponent: P's approximation error,
// t^3 P(t) rounded 6.2 times (t^3 twice, P thrice, their product without FMA), the low part's
// rounding and that of its other terms. Then z = y log x is within |y| 2^-75.40 + 2^-95 of y (hi +
// lo) rounded as z_hi + z_lo.
constexpr double log_quick_error = 0x1.9p-76;  // 2^-75.36

template <bool fma>
PERMALITH_ALWAYS_INLINE void log_quick_core(uint64_t ix, double& hi, double& lo) {
  const auto [t, ed, entry] = reduce_log_argument<fma>(ix, 0);
  const double A = mul_add<fma>(ed, T::log_ln2_hi, entry->neg_log_r_hi);
  double B, b_lo;
  fast_two_sum(A, t, B, b_lo);
  double s2, s2_lo;  // -t^2/2 = s2 + s2_lo exactly
  if constexpr (fma) {
    const double half = -0.5 * t;
    s2 = half * t;
    s2_lo = __builtin_fma(half, t, -s2);
  } else {
    // t = t_hi + t_lo with t_hi of 26 bits: t_hi^2 is exact, and -(t_hi + t_lo / 2) t_lo, the
    // rest, below 2^-25 t^2, is rounded by 2^-94.
    const double t_hi = high_26(t);
    const double t_lo = t - t_hi;
    s2 = (-0.5 * t_hi) * t_hi;
    s2_lo = -(t_hi + 0.5 * t_lo) * t_lo;
  }
  double H, H_lo;
  fast_two_sum(B, s2, H, H_lo);
  const double* c = T::log_quick_coefficient;
  const double t2 = t * t;
  const double P = mul_add<fma>(t2 * t2, mul_add<fma>(t, c[5], c[4]),
                                mul_add<fma>(t2, mul_add<fma>(t, c[3], c[2]), mul_add<fma>(t, c[1], c[0])));
  const double rest = ((b_lo + H_lo) + s2_lo) + mul_add<fma>(ed, T::log_ln2_lo, entry->neg_log_r_lo);
  fast_two_sum(H, mul_add<fma>(t2 * t, P, rest), hi, lo);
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

// The double-double attempt and the accurate phase, for positive normal bases the first attempt
// leaves undecided or whose result lies outside its window.
[[gnu::noinline]] double pow_second_attempt_plain(double x, double y) {
  return pow_positive<false>(x, y, false);
}
[[gnu::noinline]] PERMALITH_FMA_TARGET double pow_second_attempt_fma(double x, double y) {
  return pow_positive<true>(x, y, false);
}

// The rounding test's factor for pow: |y| 2^-75.36 + 2^-95 added to exp's bound (2^54 m < 0.0411
// for |y| < 2^16); the FMA's rounding of the factor, 2^-53, is in the constant.
template <bool fma>
constexpr double pow_quick_factor = 1.0 + 1.05 * 0x1p54 * (exp_quick_error<fma> + 0x1p-95) + 0x1p-52;
constexpr double pow_quick_factor_slope = 1.05 * 0x1p54 * log_quick_error;

template <bool fma>
PERMALITH_ALWAYS_INLINE double pow_body(double x, double y) {
  // The common case in two range tests: x positive and normal, 2^-64 <= |y| < 2^16 (x = 1 gives
  // log x = 0 exactly, and 1).
  const uint64_t ix = to_bits(x);
  const uint64_t y_exponent = (to_bits(y) >> 52) & 0x7ff;
  if (ix - 0x0010000000000000 >= 0x7fe0000000000000 || y_exponent - 0x3bf >= 0x40f - 0x3bf) [[unlikely]] {
    if constexpr (fma)
      return pow_rare_fma(x, y);
    else
      return pow_rare_plain(x, y);
  }
  double l_hi, l_lo;
  log_quick_core<fma>(ix, l_hi, l_lo);
  double z_hi, z_lo;
  two_product<fma>(y, l_hi, z_hi, z_lo);
  z_lo = mul_add<fma>(y, l_lo, z_lo);
  double s, t;
  uint64_t z_bits;
  exp_quick_core<fma, true>(z_hi, z_lo, s, t, z_bits);
  const double factor = mul_add<fma>(__builtin_fabs(y), pow_quick_factor_slope, pow_quick_factor<fma>);
  if (in_quick_window(z_bits) && rounds_to<fma>(s, t, factor)) [[likely]]
    return s;
  if constexpr (fma)
    return pow_second_attempt_fma(x, y);
  else
    return pow_second_attempt_plain(x, y);
}

double pow_plain(double x, double y) { return pow_body<false>(x, y); }
PERMALITH_FMA_TARGET double pow_fma(double x, double y) { return pow_body<true>(x, y); }

// --- the run-time choice ---

constinit detail::extension_choice fma_choice{detail::cpu_has_fma};

PERMALITH_ALWAYS_INLINE bool use_fma() { return fma_choice.use_extension(); }

PERMALITH_FMA_TARGET detail::fast_value exp_fast_value_fma(double x_hi, double x_lo) {
  detail::fast_value v;
  exp_core<true>(x_hi, x_lo, v.hi, v.lo, v.scale);
  return v;
}

PERMALITH_FMA_TARGET detail::fast_value exp_quick_value_fma(double x_hi, double x_lo) {
  detail::fast_value v;
  uint64_t z_bits;
  exp_quick_core<true, false>(x_hi, x_lo, v.hi, v.lo, z_bits);
  v.scale = quick_scale(z_bits);
  return v;
}

PERMALITH_FMA_TARGET detail::fast_value log_fast_value_fma(double x) {
  detail::fast_value v{0.0, 0.0, 0};
  log_core<true>(to_bits(x), 0, v.hi, v.lo);
  return v;
}

PERMALITH_FMA_TARGET detail::fast_value log_quick_value_fma(double x) {
  detail::fast_value v{0.0, 0.0, 0};
  log_quick_core<true>(to_bits(x), v.hi, v.lo);
  return v;
}

}  // namespace

double exp(double x) { return use_fma() ? exp_fma(x) : exp_plain(x); }

double pow(double x, double y) { return use_fma() ? pow_fma(x, y) : pow_plain(x, y); }

namespace detail {

void force_elementary_path(elementary_path path) {
  using forced = extension_choice::forced;
  switch (path) {
    case elementary_path::automatic:
      fma_choice.force(forced::automatic);
      break;
    case elementary_path::plain:
      fma_choice.force(forced::without_extension);
      break;
    case elementary_path::fma:
      fma_choice.force(forced::with_extension);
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
  uint64_t z_bits;
  exp_quick_core<false, false>(x_hi, x_lo, v.hi, v.lo, z_bits);
  v.scale = quick_scale(z_bits);
  return v;
}

fast_value log_fast_value(double x, elementary_path path) {
  if (path == elementary_path::fma) return log_fast_value_fma(x);
  fast_value v{0.0, 0.0, 0};
  log_core<false>(to_bits(x), 0, v.hi, v.lo);
  return v;
}

fast_value log_quick_value(double x, elementary_path path) {
  if (path == elementary_path::fma) return log_quick_value_fma(x);
  fast_value v{0.0, 0.0, 0};
  log_quick_core<false>(to_bits(x), v.hi, v.lo);
  return v;
}

}  // namespace detail
}  // namespace permalith::numerics
