// Accurate phase of exp and pow: floating-point numbers of N 64-bit limbs (256 bits, and 512 bits
// when a result is still undecided), shift-and-add reduction against log(1 +- 2^-j), short series,
// and exact rounding to double, subnormals included; pow's exact and midpoint results are found
// and rounded exactly by integer arithmetic.
#include <bit>
#include <cmath>
#include <cstdint>

#include "numerics/elementary.h"
#include "numerics/elementary_internal.h"
#include "numerics/elementary_tables.h"

namespace permalith::numerics::detail {
namespace {

namespace T = elementary_tables;
using std::int64_t;
using std::uint32_t;
using std::uint64_t;
__extension__ typedef unsigned __int128 u128;

// (-1)^negative 0.m[0] m[1] ... m[N-1] 2^e with the top bit of m[0] set, or zero (m[0] = 0).
// Every operation truncates its exact result to N limbs: an error below one unit in the last
// limb, u = 2^(1 - 64 N) relative.
template <int N>
struct mp {
  uint64_t m[N] = {};
  int64_t e = 0;
  bool negative = false;

  bool is_zero() const { return m[0] == 0; }
};

// Shifts the limbs x[0..L) left until the top bit is set; returns the shift (0 for zero).
template <int L>
int64_t normalize_limbs(uint64_t (&x)[L]) {
  int first = 0;
  while (first < L && x[first] == 0) ++first;
  if (first == L) return 0;
  const int bits = std::countl_zero(x[first]);
  for (int i = 0; i < L; ++i) {
    const uint64_t high = i + first < L ? x[i + first] : 0;
    const uint64_t low = i + first + 1 < L ? x[i + first + 1] : 0;
    x[i] = bits == 0 ? high : (high << bits) | (low >> (64 - bits));
  }
  return int64_t{64} * first + bits;
}

template <int N, int L>
mp<N> from_limbs(uint64_t (&x)[L], int64_t e, bool negative) {
  mp<N> r;
  const int64_t shift = normalize_limbs(x);
  if (x[0] == 0) return r;
  for (int i = 0; i < N; ++i) r.m[i] = x[i];
  r.e = e - shift;
  r.negative = negative;
  return r;
}

template <int N>
mp<N> from_double(double value) {
  mp<N> r;
  if (value == 0) return r;
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  const int64_t field = static_cast<int64_t>((bits >> 52) & 0x7ff);
  uint64_t mantissa = bits & 0x000fffffffffffff;
  int64_t e = -1074;  // value = mantissa 2^e
  if (field != 0) {
    mantissa |= uint64_t{1} << 52;
    e = field - 1075;
  }
  uint64_t x[N] = {mantissa};
  return from_limbs<N>(x, e + 64, value < 0);
}

template <int N>
mp<N> from_integer(uint64_t value, int64_t e, bool negative) {  // value 2^e
  uint64_t x[N] = {value};
  return from_limbs<N>(x, e + 64, negative);
}

template <int N>
mp<N> from_table(const T::mp_constant& c, bool negative) {
  static_assert(N <= T::mp_table_limbs);
  mp<N> r;
  for (int i = 0; i < N; ++i) r.m[i] = c.limb[i];
  r.e = c.exponent;
  r.negative = negative;
  return r;
}

template <int N>
mp<N> scaled(mp<N> a, int64_t k) {  // a 2^k, exact
  if (!a.is_zero()) a.e += k;
  return a;
}

template <int N>
mp<N> negated(mp<N> a) {
  if (!a.is_zero()) a.negative = !a.negative;
  return a;
}

template <int N>
int compare_magnitude(const mp<N>& a, const mp<N>& b) {
  if (a.is_zero() || b.is_zero()) return (a.is_zero() ? 0 : 1) - (b.is_zero() ? 0 : 1);
  if (a.e != b.e) return a.e < b.e ? -1 : 1;
  for (int i = 0; i < N; ++i) {
    if (a.m[i] != b.m[i]) return a.m[i] < b.m[i] ? -1 : 1;
  }
  return 0;
}

// a + b. The smaller operand is aligned into N + 2 limbs: when the exponents differ by 2 or more the
// result keeps at least half the larger magnitude, so the bits lost in the alignment weigh less
// than 2^-126 u; otherwise nothing is lost. Then the one truncation to N limbs.
template <int N>
mp<N> add(const mp<N>& a, const mp<N>& b) {
  if (a.is_zero()) return b;
  if (b.is_zero()) return a;
  const bool a_larger = compare_magnitude(a, b) >= 0;
  const mp<N>& big = a_larger ? a : b;
  const mp<N>& small = a_larger ? b : a;
  constexpr int L = N + 2;
  uint64_t x[L] = {};
  uint64_t y[L] = {};
  for (int i = 0; i < N; ++i) x[i] = big.m[i];
  const int64_t shift = big.e - small.e;
  if (shift < 64 * L) {
    const int limbs = static_cast<int>(shift / 64);
    const int bits = static_cast<int>(shift % 64);
    for (int i = limbs; i < L; ++i) {
      const int source = i - limbs;
      const uint64_t here = source < N ? small.m[source] : 0;
      const uint64_t before = source >= 1 && source - 1 < N ? small.m[source - 1] : 0;
      y[i] = bits == 0 ? here : (here >> bits) | (before << (64 - bits));
    }
  }
  int64_t e = big.e;
  if (big.negative == small.negative) {
    unsigned carry = 0;
    for (int i = L - 1; i >= 0; --i) {
      const u128 sum = static_cast<u128>(x[i]) + y[i] + carry;
      x[i] = static_cast<uint64_t>(sum);
      carry = static_cast<unsigned>(sum >> 64);
    }
    if (carry) {
      for (int i = L - 1; i > 0; --i) x[i] = (x[i] >> 1) | (x[i - 1] << 63);
      x[0] = (x[0] >> 1) | (uint64_t{1} << 63);
      ++e;
    }
  } else {
    unsigned borrow = 0;
    for (int i = L - 1; i >= 0; --i) {
      const u128 difference = static_cast<u128>(x[i]) - y[i] - borrow;
      x[i] = static_cast<uint64_t>(difference);
      borrow = static_cast<unsigned>((difference >> 64) & 1);
    }
  }
  return from_limbs<N>(x, e, big.negative);
}

template <int N>
mp<N> subtract(const mp<N>& a, const mp<N>& b) {
  return add(a, negated(b));
}

// a b from the full 2N-limb product of the mantissas.
template <int N>
mp<N> multiply(const mp<N>& a, const mp<N>& b) {
  if (a.is_zero() || b.is_zero()) return mp<N>{};
  uint64_t p[2 * N] = {};
  for (int i = N - 1; i >= 0; --i) {
    uint64_t carry = 0;
    for (int j = N - 1; j >= 0; --j) {
      const u128 t = static_cast<u128>(a.m[i]) * b.m[j] + p[i + j + 1] + carry;
      p[i + j + 1] = static_cast<uint64_t>(t);
      carry = static_cast<uint64_t>(t >> 64);
    }
    p[i] = carry;
  }
  return from_limbs<N>(p, a.e + b.e, a.negative != b.negative);
}

template <int N>
mp<N> multiply_small(const mp<N>& a, uint64_t c) {
  if (a.is_zero() || c == 0) return mp<N>{};
  uint64_t p[N + 1] = {};
  uint64_t carry = 0;
  for (int i = N - 1; i >= 0; --i) {
    const u128 t = static_cast<u128>(a.m[i]) * c + carry;
    p[i + 1] = static_cast<uint64_t>(t);
    carry = static_cast<uint64_t>(t >> 64);
  }
  p[0] = carry;
  return from_limbs<N>(p, a.e + 64, a.negative);
}

// a / d for 0 < d < 2^32, by 32-bit digits, with one more limb of quotient than kept.
template <int N>
mp<N> divide_small(const mp<N>& a, uint32_t d) {
  if (a.is_zero()) return a;
  uint64_t q[N + 1] = {};
  uint64_t remainder = 0;
  for (int i = 0; i <= N; ++i) {
    const uint64_t limb = i < N ? a.m[i] : 0;
    uint64_t digits = 0;
    for (int half = 1; half >= 0; --half) {
      const uint64_t current = (remainder << 32) | ((limb >> (32 * half)) & 0xffffffff);
      digits = (digits << 32) | (current / d);
      remainder = current % d;
    }
    q[i] = digits;
  }
  return from_limbs<N>(q, a.e, a.negative);
}

// A double near a (truncated), for choosing reduction steps.
template <int N>
double approximate(const mp<N>& a) {
  if (a.is_zero() || a.e < -900) return 0.0;
  const double scale = std::bit_cast<double>(static_cast<uint64_t>(a.e - 53 + 1023) << 52);
  const double value = static_cast<double>(a.m[0] >> 11) * scale;
  return a.negative ? -value : value;
}

// a rounded to nearest, ties to even, to a double: 53 bits, fewer below 2^-1022, +-inf above the
// largest double. Exact: only the bits of a decide.
template <int N>
double round_to_double(const mp<N>& a) {
  const double sign = a.negative ? -1.0 : 1.0;
  if (a.is_zero()) return sign * 0.0;
  const int64_t E = a.e - 1;  // a in [2^E, 2^(E+1))
  if (E > 1023) return sign * __builtin_inf();
  const int64_t p = E >= -1022 ? 53 : 53 - (-1022 - E);
  if (p < 0) return sign * 0.0;
  const uint64_t top = a.m[0];
  uint64_t kept = p == 0 ? 0 : top >> (64 - p);
  const bool round_bit = (top >> (63 - p)) & 1;
  bool sticky = (top & ((uint64_t{1} << (63 - p)) - 1)) != 0;
  for (int i = 1; i < N; ++i) sticky = sticky || a.m[i] != 0;
  if (round_bit && (sticky || (kept & 1))) ++kept;
  // A carry out of the kept bits moves into the exponent field; past the largest double it gives
  // exactly the bits of infinity.
  const uint64_t bits = E >= -1022 ? (static_cast<uint64_t>(E + 1022) << 52) + kept : kept;
  return sign * std::bit_cast<double>(bits);
}

// The accurate phase's error bounds, relative, in units of u = 2^(1 - 64N):
//   exp: k ln2 carries 2^11 u of absolute error into r (|k| <= 1100); the shift-and-add steps, at
//   most three per level on r and on the product (2^5 u and 2^6.6 u); the series about 20 u; so
//   below 2^12 u.
//   log: e ln2 about 5 u relative; the steps on w and the sum of table values about 2^7 u; the
//   series and the last sums 20 u; so below 2^8 u. Then z = y log x is within 2^8.1 u |z| <= 2^17.7 u
//   absolute for |z| <= 746, and pow below 2^18 u.
// The rounding tests take 2^31 u, far above both: a result is accepted when the whole interval
// a (1 +- 2^(32 - 64N)) rounds to one double (the interval's own truncation is within u).
template <int N>
constexpr int64_t test_margin_exponent = 32 - 64 * N;

template <int N>
bool round_with_margin(const mp<N>& a, double& out) {
  const mp<N> margin = scaled(a, test_margin_exponent<N>);
  const double low = round_to_double(subtract(a, margin));
  const double high = round_to_double(add(a, margin));
  out = round_to_double(a);
  return std::bit_cast<uint64_t>(low) == std::bit_cast<uint64_t>(high);
}

// Number of series terms so that |r|^n / n! (or |w|^n / n) stays below 2^(-64 N - 8) for
// |r| < 2^-mp_steps.
template <int N>
constexpr int series_terms = (64 * N + 8) / T::mp_steps + 2;

// exp(z), |z| < 750: z = k ln2 + r, |r| <= 0.35; r reduced to |r| < 2^-32 by subtracting
// log(1 + 2^-j) (r >= 0) or log(1 - 2^-j) (r < 0) while r keeps its sign, multiplying a product by
// 1 +- 2^-j (a shift and an add) each time; then exp(r) by its Taylor series.
template <int N>
mp<N> exp_mp(const mp<N>& z) {
  constexpr double shifter = 0x1.8p52;
  const double kd = (approximate(z) * 0x1.71547652b82fep0 + shifter) - shifter;
  const int64_t k = static_cast<int64_t>(kd);
  const mp<N> k_ln2 = multiply_small(from_table<N>(T::mp_ln2, k < 0), static_cast<uint64_t>(k < 0 ? -k : k));
  mp<N> r = subtract(z, k_ln2);
  mp<N> product = from_integer<N>(1, 0, false);
  const bool negative = r.negative;
  for (int j = 1; j <= T::mp_steps; ++j) {
    const mp<N> step = negative ? from_table<N>(T::mp_neg_log_one_minus[j], false)
                                : from_table<N>(T::mp_log_one_plus[j], true);
    for (;;) {
      const mp<N> next = add(r, step);  // r + (-log(1 +- 2^-j))
      if (!next.is_zero() && next.negative != negative) break;
      r = next;
      product = negative ? subtract(product, scaled(product, -j)) : add(product, scaled(product, -j));
      if (r.is_zero()) break;
    }
  }
  mp<N> sum = from_integer<N>(1, 0, false);
  mp<N> term = sum;
  for (int n = 1; n <= series_terms<N>; ++n) {
    term = divide_small(multiply(term, r), static_cast<uint32_t>(n));
    sum = add(sum, term);
  }
  return scaled(multiply(product, sum), k);
}

// log(x) for a positive double x: x = 2^e m with m in [0x1.6ap-1, 0x1.6ap0), w = m - 1 exact; while
// w keeps its sign, m is multiplied by 1 -+ 2^-j (w' = w -+ 2^-j (1 + w)) and -log(1 -+ 2^-j) added
// to the sum; then log(1 + w), |w| < 2^-31.9, by its series. w is carried on its own, so that x near
// 1 keeps its relative precision.
template <int N>
mp<N> log_mp(double x) {
  uint64_t bits = std::bit_cast<uint64_t>(x);
  int64_t extra = 0;
  if (bits < 0x0010000000000000) {
    bits = std::bit_cast<uint64_t>(x * 0x1p64);
    extra = -64;
  }
  constexpr uint64_t low_bound = 0x3fe6a00000000000;
  const uint64_t tmp = bits - low_bound;
  const int64_t e = (static_cast<int64_t>(tmp) >> 52) + extra;
  const double m = std::bit_cast<double>(bits - (tmp & 0xfff0000000000000));
  const mp<N> one = from_integer<N>(1, 0, false);
  mp<N> w = subtract(from_double<N>(m), one);
  mp<N> sum;
  const bool below_one = w.negative;
  for (int j = 1; j <= T::mp_steps && !w.is_zero(); ++j) {
    // m >= 1: multiply by 1 - 2^-j, add -log(1 - 2^-j); m < 1: multiply by 1 + 2^-j, add -log(1 + 2^-j).
    const mp<N> step = below_one ? scaled(one, -j) : scaled(negated(one), -j);
    for (;;) {
      const mp<N> shifted = scaled(w, -j);
      const mp<N> next = add(add(w, step), below_one ? shifted : negated(shifted));
      if (!next.is_zero() && next.negative != below_one) break;
      w = next;
      sum = below_one ? subtract(sum, from_table<N>(T::mp_log_one_plus[j], false))
                      : add(sum, from_table<N>(T::mp_neg_log_one_minus[j], false));
      if (w.is_zero()) break;
    }
  }
  // log(1 + w) = w - w^2/2 + w^3/3 - ...
  mp<N> series;
  mp<N> power = w;
  for (int n = 1; n <= series_terms<N> && !w.is_zero(); ++n) {
    const mp<N> term = divide_small(power, static_cast<uint32_t>(n));
    series = n % 2 ? add(series, term) : subtract(series, term);
    power = multiply(power, w);
  }
  const mp<N> e_ln2 = multiply_small(from_table<N>(T::mp_ln2, e < 0), static_cast<uint64_t>(e < 0 ? -e : e));
  return add(add(e_ln2, sum), series);
}

template <int N>
bool exp_attempt(double x, double& out) {
  return round_with_margin(exp_mp(from_double<N>(x)), out);
}

template <int N>
bool pow_attempt(double x, double y, double& out) {
  const mp<N> z = multiply(log_mp<N>(x), from_double<N>(y));
  const double approximate_z = approximate(z);
  if (approximate_z > 710.0) {
    out = __builtin_inf();
    return true;
  }
  if (approximate_z < -746.0) {
    out = 0.0;
    return true;
  }
  return round_with_margin(exp_mp(z), out);
}

// --- pow's exact and midpoint results ---
//
// A double or a midpoint between two doubles is a dyadic rational whose odd part has at most 54
// bits. With x = mx 2^ex and y = my 2^ey (mx, my odd):
// - mx = 1: x^y = 2^(ex y), dyadic exactly when ex y is an integer.
// - mx >= 3: a dyadic x^y needs y > 0 (1 / mx^n is not dyadic). If y is an integer, x^y = mx^y
//   2^(ex y) with an odd part of 54 bits at most only for y <= 34 (3^35 > 2^54). If y = my / 2^k,
//   k >= 1, mx^my must be a 2^k-th power, so mx = t^(2^k) with t odd >= 3: k <= 5 as mx < 2^53, and
//   ex my must be divisible by 2^k; then x^y = t^my 2^(ex y), and t^my < 2^54 needs my <= 34.
// Every other x^y has an odd part above 2^54 or is irrational: neither a double nor a midpoint, so
// the multi-limb rounding test decides it.

struct odd_decomposition {
  uint64_t odd;
  int64_t exponent;
};

odd_decomposition decompose(double value) {  // |value| = odd 2^exponent, value != 0 finite
  const uint64_t bits = std::bit_cast<uint64_t>(value) & 0x7fffffffffffffff;
  const int64_t field = static_cast<int64_t>(bits >> 52);
  uint64_t mantissa = bits & 0x000fffffffffffff;
  int64_t exponent = -1074;
  if (field != 0) {
    mantissa |= uint64_t{1} << 52;
    exponent = field - 1075;
  }
  const int zeros = std::countr_zero(mantissa);
  return {mantissa >> zeros, exponent + zeros};
}

// t^n when below 2^54, else 0.
uint64_t power_below_2_54(uint64_t t, int64_t n) {
  u128 value = 1;
  for (int64_t i = 0; i < n; ++i) {
    value *= t;
    if (value >= (u128{1} << 54)) return 0;
  }
  return static_cast<uint64_t>(value);
}

// The square root of t when t is a perfect square, else 0.
uint64_t exact_square_root(uint64_t t) {
  uint64_t s = static_cast<uint64_t>(numerics::sqrt(static_cast<double>(t)));
  while (s > 0 && static_cast<u128>(s) * s > t) --s;
  while (static_cast<u128>(s + 1) * (s + 1) <= t) ++s;
  return static_cast<u128>(s) * s == t ? s : 0;
}

// x^y exactly when it is a dyadic rational with an odd part below 2^54, rounded to a double.
bool pow_exact(double x, double y, double& out) {
  const odd_decomposition bx = decompose(x);
  const odd_decomposition by = decompose(y);
  const bool y_negative = y < 0;
  if (bx.odd == 1) {
    // x^y = 2^(ex y); ex y is an integer when ey >= 0, or when 2^-ey divides ex.
    const int64_t ex = bx.exponent;
    if (by.exponent < 0) {
      if (by.exponent < -11 || ex % (int64_t{1} << -by.exponent) != 0) return false;
    }
    const double log2_result = static_cast<double>(ex) * y;  // exact unless far outside the range
    if (log2_result > 1100.0) {
      out = __builtin_inf();
    } else if (log2_result < -1100.0) {
      out = 0.0;
    } else {
      out = round_to_double(from_integer<2>(1, static_cast<int64_t>(log2_result), false));
    }
    return true;
  }
  if (y_negative) return false;
  uint64_t t = bx.odd;
  int64_t n = static_cast<int64_t>(by.odd);
  int64_t result_exponent;
  if (by.exponent >= 0) {
    if (y > 34.0) return false;
    n = static_cast<int64_t>(y);
    result_exponent = bx.exponent * n;
  } else {
    const int64_t k = -by.exponent;
    if (k > 5 || n > 34 || bx.exponent % (int64_t{1} << k) != 0) return false;
    for (int64_t i = 0; i < k; ++i) {
      t = exact_square_root(t);
      if (t == 0) return false;
    }
    result_exponent = (bx.exponent / (int64_t{1} << k)) * n;
  }
  const uint64_t odd = power_below_2_54(t, n);
  if (odd == 0) return false;
  out = round_to_double(from_integer<2>(odd, result_exponent, false));
  return true;
}

}  // namespace

double exp_accurate_wide(double x) {
  double out;
  exp_attempt<8>(x, out);
  return out;
}

double pow_accurate_wide(double x, double y) {
  double out;
  if (!pow_exact(x, y, out)) pow_attempt<8>(x, y, out);
  return out;
}

double exp_accurate_finite(double x) {
  double out;
  if (exp_attempt<4>(x, out)) return out;
  exp_attempt<8>(x, out);
  return out;
}

double pow_accurate_positive(double x, double y, bool negative) {
  double out;
  if (!pow_exact(x, y, out) && !pow_attempt<4>(x, y, out)) pow_attempt<8>(x, y, out);
  return negative ? -out : out;
}

}  // namespace permalith::numerics::detail
