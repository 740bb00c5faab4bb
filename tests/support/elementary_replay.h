// The replayed arguments of exp and pow: streams drawn with exact operations only (integer bits, sums
// and products of exactly representable values, ldexp, nextafter), so that every build draws the same
// doubles; and the digest of a stream's results, in blocks, that the native build checks against MPFR
// and every other build, the Windows DLL under wine among them, must reproduce bit for bit.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "support/random_values.h"

namespace permalith::testing::replay {

// One argument pair; exp uses x alone.
struct arguments {
  double x;
  double y;
};

// The streams: 10^6 random arguments per function, and the boundary cases.
enum class stream { exp_random, pow_random, exp_boundary, pow_boundary };
inline constexpr stream streams[] = {stream::exp_random, stream::pow_random, stream::exp_boundary,
                                     stream::pow_boundary};
inline constexpr std::size_t random_count = 1'000'000;
inline constexpr std::size_t block_size = 10'000;

inline const char* name_of(stream s) {
  switch (s) {
    case stream::exp_random:
      return "exp_random";
    case stream::pow_random:
      return "pow_random";
    case stream::exp_boundary:
      return "exp_boundary";
    case stream::pow_boundary:
      return "pow_boundary";
  }
  return "?";
}

inline bool is_exp(stream s) { return s == stream::exp_random || s == stream::exp_boundary; }

// f at x and at its neighbours up to count steps of a double on each side, nearest first, the one
// below before the one above.
template <class F>
void neighbours(double x, int count, F&& f) {
  double below = x, above = x;
  f(x);
  for (int i = 0; i < count; ++i) {
    below = std::nextafter(below, -__builtin_inf());
    above = std::nextafter(above, __builtin_inf());
    f(below);
    f(above);
  }
}

namespace detail {

// A double of 2^e times a fraction in [1, 2), e an integer in [low, high].
inline double spread(random_values& random, int low, int high) {
  const int e = low + static_cast<int>(random.bits() % static_cast<std::uint64_t>(high - low + 1));
  return std::ldexp(random.uniform(1.0, 2.0), e);
}

// The binary exponent of a finite non-zero x, read from its bits (subnormals as -1023).
inline int exponent_of(double x) {
  return static_cast<int>((std::bit_cast<std::uint64_t>(x) >> 52) & 0x7ff) - 1023;
}

inline void around(std::vector<arguments>& out, double x, double y, int count, bool move_y) {
  neighbours(move_y ? y : x, count, [&](double v) {
    out.push_back(move_y ? arguments{x, v} : arguments{v, y});
  });
}

inline std::vector<arguments> exp_random() {
  random_values random(20261230);
  std::vector<arguments> out;
  out.reserve(random_count);
  for (std::size_t i = 0; i < random_count; ++i) {
    double x;
    switch (i % 4) {
      case 0:
        x = std::bit_cast<double>(random.bits());
        break;
      case 1:
        x = random.uniform(-750.0, 710.0);
        break;
      case 2:
        x = random.uniform(-1.0, 1.0);
        break;
      default:
        x = (random.bits() & 1 ? -1.0 : 1.0) * spread(random, -60, -1);
    }
    out.push_back({x, 0.0});
  }
  return out;
}

inline std::vector<arguments> pow_random() {
  random_values random(20261231);
  std::vector<arguments> out;
  out.reserve(random_count);
  for (std::size_t i = 0; i < random_count; ++i) {
    switch (i % 5) {
      case 0:
        out.push_back({std::bit_cast<double>(random.bits()), std::bit_cast<double>(random.bits())});
        break;
      case 1: {
        // x any positive finite bit pattern, y such that x^y lies near 2^t, t over [-1075, 1024].
        double x;
        do {
          x = std::bit_cast<double>(random.bits() & 0x7fffffffffffffff);
        } while (!(x > 0.0 && x < __builtin_inf()) || x == 1.0);
        const int e = exponent_of(x);
        const double log2_x = e == 0 ? 0.5 : e;
        double y = random.uniform(-1075.0, 1024.0) / log2_x;
        if (random.bits() % 8 == 0) {
          x = -x;
          y = std::nearbyint(y);
        }
        out.push_back({x, y});
        break;
      }
      case 2:
        out.push_back({random.uniform(0.0, 1.0e6), random.uniform(-10.0, 10.0)});
        break;
      case 3:
        // The model's (P_star_Y0 / p_star_c)^a.
        out.push_back({random.uniform(0.1, 100.0), random.uniform(0.5, 3.0)});
        break;
      default:
        // The model's (1 - w)^m.
        out.push_back({1.0 - random.uniform(0.0, 1.0), random.uniform(0.0, 3.0)});
    }
  }
  return out;
}

inline std::vector<arguments> exp_boundary() {
  std::vector<arguments> out;
  // The last finite result, the last normal one, subnormal steps near the bottom, the halfway point
  // below the smallest subnormal; where exp(x) stops rounding to 1; and 0.
  for (double x : {709.782712893384, -708.3964185322641, -744.4400719213812, -745.1332191019411, 0x1p-53,
                   -0x1p-53, 0x1p-54, -0x1p-54, 0.0}) {
    around(out, x, 0.0, 1000, false);
  }
  // Every power of two of both signs from the smallest subnormal up to 2^10.
  for (int e = -1074; e <= 10; ++e) {
    around(out, std::ldexp(1.0, e), 0.0, 1, false);
    around(out, -std::ldexp(1.0, e), 0.0, 1, false);
  }
  random_values random(1230);
  // Results with 1 to 52 bits of subnormal precision.
  for (int i = 0; i < 20000; ++i) out.push_back({random.uniform(-745.2, -708.3), 0.0});
  return out;
}

inline std::vector<arguments> pow_boundary() {
  std::vector<arguments> out;
  random_values random(1231);
  // Integer exponents on small bases (exact results) and on arbitrary ones.
  for (int n = -40; n <= 40; ++n) {
    for (double base :
         {3.0, 5.0, 7.0, 10.0, 11.0, 0.5, 0.75, 1.5, 0x1.fffffffffffffp-1, 0x1.0000000000001p0}) {
      out.push_back({base, static_cast<double>(n)});
      out.push_back({-base, static_cast<double>(n)});
    }
    for (int i = 0; i < 20; ++i) out.push_back({random.uniform(0.0, 100.0), static_cast<double>(n)});
  }
  // Perfect squares with 0.5, and their neighbours.
  for (int i = 0; i < 5000; ++i) {
    const auto t = static_cast<std::uint64_t>(random.uniform(3.0, 94906265.0)) | 1;
    const int e = 2 * (static_cast<int>(random.bits() % 1001) - 500);
    around(out, std::ldexp(static_cast<double>(t * t), e), 0.5, 1, false);
  }
  // 2^k-th powers with y = n / 2^k.
  for (int k = 1; k <= 5; ++k) {
    for (std::uint64_t t = 3; t < 200; t += 2) {
      std::uint64_t power = t;
      for (int i = 0; i < k && power < (std::uint64_t{1} << 53); ++i) {
        power = power < (std::uint64_t{1} << 27) ? power * power : std::uint64_t{1} << 53;
      }
      if (power >= (std::uint64_t{1} << 53)) break;
      for (int n = -35; n <= 35; n += 2) out.push_back({static_cast<double>(power), std::ldexp(n, -k)});
    }
  }
  // Powers of two with halves, thirds and arbitrary exponents.
  for (int e = -1074; e <= 1023; e += 7) {
    const double x = std::ldexp(1.0, e);
    for (double y : {0.5, -0.5, 0.25, 1.5, 3.0, -3.0, 0.1}) out.push_back({x, y});
    out.push_back({x, random.uniform(-5.0, 5.0)});
  }
  // 54-bit midpoints t^2 and t^3 and their neighbours.
  for (int i = 0; i < 5000; ++i) {
    const auto t = static_cast<std::uint64_t>(random.uniform(94906267.0, 134217727.0)) | 1;
    around(out, static_cast<double>(t), 2.0, 1, false);
    const auto c = static_cast<std::uint64_t>(random.uniform(208064.0, 262143.0)) | 1;
    around(out, static_cast<double>(c), 3.0, 1, false);
  }
  // Exact values and midpoints on the subnormal boundary: (t 2^-a)^n.
  for (std::uint64_t t = 3; t < 400; t += 2) {
    for (int n : {2, 3, 5, 7}) {
      for (int a = 1022 / n - 20; a <= 1075 / n + 2; ++a) {
        out.push_back({std::ldexp(static_cast<double>(t), -a), static_cast<double>(n)});
      }
    }
  }
  return out;
}

}  // namespace detail

inline std::vector<arguments> arguments_of(stream s) {
  switch (s) {
    case stream::exp_random:
      return detail::exp_random();
    case stream::pow_random:
      return detail::pow_random();
    case stream::exp_boundary:
      return detail::exp_boundary();
    case stream::pow_boundary:
      return detail::pow_boundary();
  }
  return {};
}

// FNV-1a over the bits of the results of a block, every NaN as the default NaN: MPFR has no payloads,
// and the payload rules are pinned in the special-value tables.
class block_digest {
 public:
  void add(double result) {
    std::uint64_t bits = std::bit_cast<std::uint64_t>(result);
    if (result != result) bits = 0x7ff8000000000000;
    for (int byte = 0; byte < 8; ++byte) {
      hash_ = (hash_ ^ ((bits >> (8 * byte)) & 0xff)) * 0x100000001b3;
    }
  }
  std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = 0xcbf29ce484222325;
};

// The digests of the blocks of a stream's results, results(i) giving result i.
template <class Results>
std::vector<std::uint64_t> digests_of(std::size_t count, Results&& results) {
  std::vector<std::uint64_t> digests;
  block_digest digest;
  for (std::size_t i = 0; i < count; ++i) {
    digest.add(results(i));
    if ((i + 1) % block_size == 0 || i + 1 == count) {
      digests.push_back(digest.value());
      digest = block_digest{};
    }
  }
  return digests;
}

}  // namespace permalith::testing::replay
