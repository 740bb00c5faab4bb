// exp and pow against MPFR, the oracle: random campaigns in shards, the accurate phase alone,
// arguments at the rounding boundaries, the fast phases' error bounds, and every table entry.
#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "elementary_replay_digests.h"
#include "numerics/elementary.h"
#include "numerics/elementary_internal.h"
#include "numerics/elementary_tables.h"
#include "support/elementary_arguments.h"
#include "support/elementary_replay.h"

namespace permalith::numerics {
namespace {

namespace T = elementary_tables;
using detail::elementary_path;
using testing::replay::neighbours;

std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

// MPFR set up to round like a double, subnormals included.
class oracle {
 public:
  oracle() {
    // The exponent range of doubles in MPFR's convention (0.5 <= mantissa < 1).
    mpfr_set_emin(-1073);
    mpfr_set_emax(1024);
    mpfr_inits2(53, x_, y_, r_, static_cast<mpfr_ptr>(nullptr));
  }
  ~oracle() { mpfr_clears(x_, y_, r_, static_cast<mpfr_ptr>(nullptr)); }
  oracle(const oracle&) = delete;
  oracle& operator=(const oracle&) = delete;

  double exp(double x) {
    mpfr_set_d(x_, x, MPFR_RNDN);
    return finish(mpfr_exp(r_, x_, MPFR_RNDN));
  }
  double pow(double x, double y) {
    mpfr_set_d(x_, x, MPFR_RNDN);
    mpfr_set_d(y_, y, MPFR_RNDN);
    return finish(mpfr_pow(r_, x_, y_, MPFR_RNDN));
  }

 private:
  double finish(int ternary) {
    mpfr_subnormalize(r_, ternary, MPFR_RNDN);
    return mpfr_get_d(r_, MPFR_RNDN);
  }
  mpfr_t x_, y_, r_;
};

// Equal bits, with any NaN matching any NaN (MPFR has no payloads; the payload rules are pinned in
// the special-value tables).
bool same(double actual, double expected) {
  if (std::isnan(expected)) return std::isnan(actual);
  return bits(actual) == bits(expected);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

// Arguments per distribution: 10^7 in CI, 10^5 under the sanitizers, or PERMALITH_MPFR_ARGUMENTS.
std::int64_t arguments_per_distribution(std::int64_t ci_count) {
  if (const char* text = std::getenv("PERMALITH_MPFR_ARGUMENTS")) return std::atoll(text);
  return sanitized ? ci_count / 100 : ci_count;
}

constexpr int shards = 8;

enum class distribution {
  exp_bits,
  exp_range,
  pow_bits,
  pow_mostly_finite,
  pow_range,
  exp_accurate,
  pow_accurate
};

struct campaign {
  const char* name;
  distribution kind;
  std::int64_t ci_count;
};

const campaign campaigns[] = {
    {"ExpBitPatterns", distribution::exp_bits, 10'000'000},
    {"ExpRanges", distribution::exp_range, 10'000'000},
    {"PowBitPatterns", distribution::pow_bits, 10'000'000},
    {"PowMostlyFinite", distribution::pow_mostly_finite, 10'000'000},
    {"PowRanges", distribution::pow_range, 10'000'000},
    {"ExpAccuratePhaseAlone", distribution::exp_accurate, 1'000'000},
    {"PowAccuratePhaseAlone", distribution::pow_accurate, 1'000'000},
};

struct shard {
  campaign c;
  int index;
};

void PrintTo(const shard& s, std::ostream* os) { *os << s.c.name << s.index; }

std::vector<shard> all_shards() {
  std::vector<shard> list;
  for (const campaign& c : campaigns) {
    for (int i = 0; i < shards; ++i) list.push_back({c, i});
  }
  return list;
}

class Campaign : public ::testing::TestWithParam<shard> {};

TEST_P(Campaign, NoMisroundedResult) {
  const shard& s = GetParam();
  const std::int64_t count = arguments_per_distribution(s.c.ci_count) / shards;
  const std::uint64_t seed = 0x5eed0000 + 100 * static_cast<std::uint64_t>(s.c.kind) + s.index;
  std::cout << s.c.name << " shard " << s.index << ": " << count << " arguments, seed 0x" << std::hex << seed
            << std::dec << std::endl;
  testing::elementary_arguments random(seed);
  oracle mpfr;
  std::int64_t misrounded = 0;
  for (std::int64_t i = 0; i < count; ++i) {
    double x = 0.0, y = 0.0, actual = 0.0, expected = 0.0;
    bool is_exp = false;
    switch (s.c.kind) {
      case distribution::exp_bits:
        x = random.any_bits();
        is_exp = true;
        break;
      case distribution::exp_range:
      case distribution::exp_accurate:
        x = random.exp_range();
        is_exp = true;
        break;
      case distribution::pow_bits:
        std::tie(x, y) = random.pow_any_bits();
        break;
      case distribution::pow_mostly_finite:
        std::tie(x, y) = random.pow_mostly_finite();
        break;
      case distribution::pow_range:
        std::tie(x, y) = random.pow_range();
        break;
      case distribution::pow_accurate:
        std::tie(x, y) = i % 2 ? random.pow_range() : random.pow_mostly_finite();
        break;
    }
    if (is_exp) {
      actual = s.c.kind == distribution::exp_accurate ? detail::exp_accurate(x) : exp(x);
      expected = mpfr.exp(x);
    } else {
      actual = s.c.kind == distribution::pow_accurate ? detail::pow_accurate(x, y) : pow(x, y);
      expected = mpfr.pow(x, y);
    }
    if (!same(actual, expected) && ++misrounded <= 10) {
      std::ostringstream call;
      call << std::hexfloat << (is_exp ? "exp(" : "pow(") << x;
      if (!is_exp) call << ", " << y;
      ADD_FAILURE() << call.str() << ") = " << std::hexfloat << actual << ", correctly rounded " << expected;
    }
  }
  EXPECT_EQ(misrounded, 0);
}

INSTANTIATE_TEST_SUITE_P(Shards, Campaign, ::testing::ValuesIn(all_shards()),
                         [](const ::testing::TestParamInfo<shard>& info) {
                           return std::string(info.param.c.name) + "_" + std::to_string(info.param.index);
                         });

// For the measurements at higher precision, which must not underflow where doubles do.
void use_full_exponent_range() {
  mpfr_set_emin(mpfr_get_emin_min());
  mpfr_set_emax(mpfr_get_emax_max());
}

// The 512-bit retry decides what 256 bits cannot; no such argument is known, so it is checked on
// its own.
TEST(WideAccuratePhase, NoMisroundedResult) {
  testing::elementary_arguments random(21);
  std::cout << "seed 21\n";
  oracle mpfr;
  const std::int64_t count = sanitized ? 2000 : 100000;
  for (std::int64_t i = 0; i < count; ++i) {
    const double x = random.exp_range();
    if (x > -745.2 && x < 709.79) {
      ASSERT_TRUE(same(detail::exp_accurate_wide(x), mpfr.exp(x))) << std::hexfloat << "exp(" << x << ")";
    }
    const auto [px, py] = i % 2 ? random.pow_range() : random.pow_mostly_finite();
    const double ay = std::fabs(py);
    if (px > 0.0 && px != 1.0 && ay >= 0x1p-64 && ay < 0x1p63) {
      ASSERT_TRUE(same(detail::pow_accurate_wide(px, py), mpfr.pow(px, py)))
          << std::hexfloat << "pow(" << px << ", " << py << ")";
    }
  }
}

// --- arguments at the rounding boundaries ---

class Boundary : public ::testing::Test {
 protected:
  void check_exp(double x) {
    const double expected = mpfr_.exp(x);
    EXPECT_TRUE(same(exp(x), expected)) << std::hexfloat << "exp(" << x << ")";
    EXPECT_TRUE(same(detail::exp_accurate(x), expected)) << std::hexfloat << "accurate exp(" << x << ")";
  }
  void check_pow(double x, double y) {
    const double expected = mpfr_.pow(x, y);
    EXPECT_TRUE(same(pow(x, y), expected)) << std::hexfloat << "pow(" << x << ", " << y << ")";
    EXPECT_TRUE(same(detail::pow_accurate(x, y), expected))
        << std::hexfloat << "accurate pow(" << x << ", " << y << ")";
  }
  oracle mpfr_;
  testing::elementary_arguments random_{19};
};

TEST_F(Boundary, ExpNearOverflowUnderflowAndZero) {
  // The last finite result, the last normal one, the subnormal steps near the bottom, the halfway
  // point below the smallest subnormal; and the thresholds where exp(x) stops rounding to 1.
  for (double x : {709.782712893384, -708.3964185322641, -744.4400719213812, -745.1332191019411, 0x1p-53,
                   -0x1p-53, 0x1p-54, -0x1p-54}) {
    neighbours(x, 3000, [&](double v) { check_exp(v); });
  }
  // Every power of two of both signs, from the smallest subnormal up to 512.
  for (int e = -1074; e <= 9; ++e) {
    neighbours(std::ldexp(1.0, e), 2, [&](double v) { check_exp(v); });
    neighbours(-std::ldexp(1.0, e), 2, [&](double v) { check_exp(v); });
  }
  // Results whose subnormal precision is 1 to 52 bits: x near log(2^-1074 k).
  for (int i = 0; i < 20000; ++i) check_exp(random_.uniform(-745.2, -708.3));
}

// Where exp's first attempt hands over to the scaled rounding: k = round(128 x / ln2) at -126720.5
// and 131071.5, with results near 2^-990 and just below 2^1024; and pow with the same exponents
// of e, from 2^y and from other bases.
TEST_F(Boundary, ExpAndPowWhereTheResultsScaleChangesTheMethod) {
  for (double x : {-0x1.571bf5113aac1p+9, 0x1.62e3d73697a31p+9}) {
    neighbours(x, 3000, [&](double v) { check_exp(v); });
    // 2^y with 128 y at the same half-integers; and 10^y, 0.3^y at z = y log(base) near x.
    const double y = x / std::log(2.0);
    neighbours(std::ldexp(std::nearbyint(std::ldexp(y, 8)), -8), 2000, [&](double v) { check_pow(2.0, v); });
    for (double base : {10.0, 0.3})
      neighbours(x / std::log(base), 500, [&](double v) { check_pow(base, v); });
  }
}

// pow's first attempt takes |y| < 2^16 and bounds its error by |y| times the log's absolute error,
// largest near 1 where the reduced argument is largest: bases within 2^-7 of 1 with the largest
// exponents it takes, and exponents on both sides of 2^16.
TEST_F(Boundary, PowOfBasesNearOneToLargeExponents) {
  for (int i = 0; i < 20000; ++i) {
    const double x = 1.0 + random_.uniform(-0x1p-7, 0x1p-7);
    const double y = (i % 2 ? 1.0 : -1.0) * random_.uniform(0x1p15, 0x1p16);
    check_pow(x, y);
  }
  for (double x : {1.0 + 0x1p-20, 1.0 - 0x1p-20, 1.0 + 0x1p-12, 0.99609375, 1.0078125}) {
    for (double y : {0x1p16, -0x1p16}) neighbours(y, 50, [&](double v) { check_pow(x, v); });
  }
}

TEST_F(Boundary, PowExactCases) {
  // Integer exponents, on small integer bases (exact results) and on arbitrary bases.
  for (int n = -40; n <= 40; ++n) {
    for (double base :
         {3.0, 5.0, 7.0, 10.0, 11.0, 0.5, 0.75, 1.5, 0x1.fffffffffffffp-1, 0x1.0000000000001p0}) {
      check_pow(base, n);
      check_pow(-base, n);
    }
    for (int i = 0; i < 50; ++i) check_pow(random_.uniform(0.0, 100.0), n);
  }
  // Perfect squares with 0.5 and their neighbours.
  for (int i = 0; i < 20000; ++i) {
    const auto t = static_cast<std::uint64_t>(random_.uniform(3.0, 94906265.0)) | 1;
    const double square =
        std::ldexp(static_cast<double>(t * t), 2 * static_cast<int>(random_.uniform(-500, 500)));
    neighbours(square, 1, [&](double v) { check_pow(v, 0.5); });
  }
  // 2^k-th powers with y = n / 2^k.
  for (int k = 1; k <= 6; ++k) {
    for (std::uint64_t t = 3; t < 200; t += 2) {
      std::uint64_t power = t;
      for (int i = 0; i < k; ++i)
        power = power < (std::uint64_t{1} << 27) ? power * power : std::uint64_t{1} << 53;
      if (power >= (std::uint64_t{1} << 53)) break;
      const double x = static_cast<double>(power);
      for (int n = -35; n <= 35; n += 2) check_pow(x, std::ldexp(n, -k));
    }
  }
  // Powers of two with any exponent: integers, halves, and arbitrary values.
  for (int e = -1074; e <= 1023; e += 7) {
    const double x = std::ldexp(1.0, e);
    for (double y : {0.5, -0.5, 0.25, 1.5, 3.0, -3.0, 0.1, 1.0 / 3.0, 1075.0 / e, -1074.0 / e})
      check_pow(x, y);
    check_pow(x, random_.uniform(-5.0, 5.0));
  }
}

TEST_F(Boundary, PowMidpointsAndTheirNeighbours) {
  for (int i = 0; i < 20000; ++i) {
    // t^2 of a 27-bit odd t above 2^26.5 needs 54 bits: a midpoint; the neighbouring bases are one
    // ulp of x away from it.
    const auto t = static_cast<std::uint64_t>(random_.uniform(94906267.0, 134217727.0)) | 1;
    neighbours(static_cast<double>(t), 1, [&](double v) { check_pow(v, 2.0); });
    // t^3 of an 18-bit t above 2^17.67.
    const auto c = static_cast<std::uint64_t>(random_.uniform(208064.0, 262143.0)) | 1;
    neighbours(static_cast<double>(c), 1, [&](double v) { check_pow(v, 3.0); });
  }
  // Midpoints and exact values on the subnormal boundary: (t 2^-a)^n near 2^-1022 and below.
  for (std::uint64_t t = 3; t < 2000; t += 2) {
    for (int n : {2, 3, 5, 7}) {
      for (int a = 1022 / n - 60; a <= 1075 / n + 2; ++a)
        check_pow(std::ldexp(static_cast<double>(t), -a), n);
    }
  }
}

// --- the streams that every build replays ---

// Each replayed argument against MPFR, and the digests of MPFR's results against those committed, which
// the other builds reproduce. PERMALITH_WRITE_REPLAY_DIGESTS=FILE writes the digests' header anew.
TEST(ReplayStreams, AreMPFRsResultsAndTheirCommittedDigests) {
  namespace replay = testing::replay;
  const std::vector<std::uint64_t> committed[] = {
      {std::begin(replay::exp_random_digests), std::end(replay::exp_random_digests)},
      {std::begin(replay::pow_random_digests), std::end(replay::pow_random_digests)},
      {std::begin(replay::exp_boundary_digests), std::end(replay::exp_boundary_digests)},
      {std::begin(replay::pow_boundary_digests), std::end(replay::pow_boundary_digests)},
  };
  oracle mpfr;
  std::ostringstream header;
  header
      << "// Generated by the MPFR tests of exp and pow (PERMALITH_WRITE_REPLAY_DIGESTS=FILE), from MPFR's "
         "correctly\n// rounded results of the replayed streams; do not edit.\n#pragma once\n\n"
         "#include <cstdint>\n\nnamespace permalith::testing::replay {\n";
  for (std::size_t k = 0; k < std::size(replay::streams); ++k) {
    const replay::stream s = replay::streams[k];
    SCOPED_TRACE(replay::name_of(s));
    const std::vector<replay::arguments> args = replay::arguments_of(s);
    std::size_t misrounded = 0;
    const std::vector<std::uint64_t> digests = replay::digests_of(args.size(), [&](std::size_t i) {
      const auto [x, y] = args[i];
      const double expected = replay::is_exp(s) ? mpfr.exp(x) : mpfr.pow(x, y);
      const double actual = replay::is_exp(s) ? exp(x) : pow(x, y);
      if (!same(actual, expected) && misrounded++ < 10) {
        ADD_FAILURE() << std::hexfloat << (replay::is_exp(s) ? "exp(" : "pow(") << x << ", " << y
                      << ") = " << actual << ", MPFR " << expected;
      }
      return expected;
    });
    EXPECT_EQ(misrounded, 0u) << args.size() << " arguments";
    EXPECT_EQ(digests, committed[k]) << "the committed digests are not MPFR's results";
    header << "\ninline constexpr std::uint64_t " << replay::name_of(s) << "_digests[] = {";
    for (std::size_t b = 0; b < digests.size(); ++b) {
      header << (b % 4 == 0 ? "\n    " : " ") << "0x" << std::hex << std::setw(16) << std::setfill('0')
             << digests[b] << std::dec << ",";
    }
    header << "\n};\n";
  }
  header << "\n}  // namespace permalith::testing::replay\n";
  if (const char* file = std::getenv("PERMALITH_WRITE_REPLAY_DIGESTS")) std::ofstream(file) << header.str();
}

// --- the fast phases' error bounds ---

// |approximation / exact - 1| from MPFR at 300 bits.
class error_meter {
 public:
  error_meter() {
    use_full_exponent_range();
    mpfr_inits2(300, exact_, approx_, static_cast<mpfr_ptr>(nullptr));
  }
  ~error_meter() { mpfr_clears(exact_, approx_, static_cast<mpfr_ptr>(nullptr)); }
  error_meter(const error_meter&) = delete;
  error_meter& operator=(const error_meter&) = delete;

  // log2 of the relative error of (hi + lo) 2^scale against exp(x_hi + x_lo).
  double exp_error(double x_hi, double x_lo, const detail::fast_value& v) {
    mpfr_set_d(exact_, x_hi, MPFR_RNDN);
    mpfr_add_d(exact_, exact_, x_lo, MPFR_RNDN);
    mpfr_exp(exact_, exact_, MPFR_RNDN);
    return relative(v);
  }
  double log_error(double x, const detail::fast_value& v) {
    mpfr_set_d(exact_, x, MPFR_RNDN);
    mpfr_log(exact_, exact_, MPFR_RNDN);
    return relative(v);
  }
  // log2 of the absolute error of hi + lo against log(x).
  double log_absolute_error(double x, const detail::fast_value& v) {
    mpfr_set_d(exact_, x, MPFR_RNDN);
    mpfr_log(exact_, exact_, MPFR_RNDN);
    mpfr_set_d(approx_, v.hi, MPFR_RNDN);
    mpfr_add_d(approx_, approx_, v.lo, MPFR_RNDN);
    mpfr_sub(approx_, approx_, exact_, MPFR_RNDN);
    if (mpfr_zero_p(approx_)) return -1e9;
    return std::log2(std::fabs(mpfr_get_d(approx_, MPFR_RNDN)));
  }

 private:
  double relative(const detail::fast_value& v) {
    mpfr_set_d(approx_, v.hi, MPFR_RNDN);
    mpfr_add_d(approx_, approx_, v.lo, MPFR_RNDN);
    mpfr_mul_2si(approx_, approx_, v.scale, MPFR_RNDN);
    if (mpfr_zero_p(exact_)) return mpfr_zero_p(approx_) ? -1e9 : 1e9;
    mpfr_div(approx_, approx_, exact_, MPFR_RNDN);
    mpfr_sub_ui(approx_, approx_, 1, MPFR_RNDN);
    if (mpfr_zero_p(approx_)) return -1e9;
    return std::log2(std::fabs(mpfr_get_d(approx_, MPFR_RNDN)));
  }
  mpfr_t exact_, approx_;
};

// The bounds proven in the code's comments: relative 2^-70.40 for exp and 2^-76.15 for log in
// double-double; for the first attempts, relative 2^-61.45 (FMA) and 2^-59.91 (plain) for exp, and
// absolute 2^-75.40 for log. The first attempt at log is pushed to its worst cases too: |t| near its
// largest, next to 1 and at the largest exponents.
TEST(FastPhaseError, StaysWithinTheProvenBounds) {
  testing::elementary_arguments random(20);
  std::cout << "seed 20\n";
  error_meter meter;
  const std::int64_t count = sanitized ? 20000 : 400000;
  for (elementary_path path : {elementary_path::plain, elementary_path::fma}) {
    if (path == elementary_path::fma && !detail::cpu_has_fma()) continue;
    double worst_exp = -1e9, worst_log = -1e9, worst_quick = -1e9, worst_quick_log = -1e9;
    for (std::int64_t i = 0; i < count; ++i) {
      const double x_hi = random.uniform(-745.0, 709.0) * (i % 3 ? 1.0 : std::exp2(-random.uniform(0, 60)));
      const double x_lo = i % 2 ? x_hi * random.uniform(-0x1p-52, 0x1p-52) : 0.0;
      worst_exp = std::max(worst_exp, meter.exp_error(x_hi, x_lo, detail::exp_fast_value(x_hi, x_lo, path)));
      const double q = random.uniform(-745.0, 709.0) * (i % 3 ? 1.0 : std::exp2(-random.uniform(0, 60)));
      const double q_lo = i % 2 ? q * random.uniform(-0x1p-52, 0x1p-52) : 0.0;
      worst_quick = std::max(worst_quick, meter.exp_error(q, q_lo, detail::exp_quick_value(q, q_lo, path)));
      double x =
          std::bit_cast<double>((std::bit_cast<std::uint64_t>(random.any_bits()) & 0x7fffffffffffffff));
      if (i % 2) x = 1.0 + random.uniform(-0.01, 0.01) * std::exp2(-random.uniform(0, 50));
      if (i % 4 == 1)
        x = std::ldexp(random.uniform(0.7071, 1.4142), static_cast<int>(random.uniform(-1022, 1024)));
      if (!(x >= 0x1p-1022 && x < __builtin_inf()) || x == 1.0) continue;
      worst_log = std::max(worst_log, meter.log_error(x, detail::log_fast_value(x, path)));
      worst_quick_log =
          std::max(worst_quick_log, meter.log_absolute_error(x, detail::log_quick_value(x, path)));
    }
    std::cout << (path == elementary_path::fma ? "FMA" : "plain") << ": worst relative error 2^" << worst_exp
              << " (exp), 2^" << worst_quick << " (first attempt at exp), 2^" << worst_log
              << " (log); worst absolute error 2^" << worst_quick_log << " (first attempt at log)\n";
    EXPECT_LT(worst_exp, -70.40);
    EXPECT_LT(worst_quick, path == elementary_path::fma ? -61.45 : -59.91);
    EXPECT_LT(worst_log, -76.15);
    EXPECT_LT(worst_quick_log, -75.40);
  }
}

// --- the tables, recomputed by MPFR ---

class TableCheck : public ::testing::Test {
 protected:
  TableCheck() {
    use_full_exponent_range();
    mpfr_inits2(600, v_, w_, static_cast<mpfr_ptr>(nullptr));
  }
  ~TableCheck() override { mpfr_clears(v_, w_, static_cast<mpfr_ptr>(nullptr)); }

  // v_ rounded to nearest to `precision` bits, as a double.
  double rounded(int precision) {
    mpfr_t r;
    mpfr_init2(r, precision);
    mpfr_set(r, v_, MPFR_RNDN);
    const double d = mpfr_get_d(r, MPFR_RNDN);
    mpfr_clear(r);
    return d;
  }
  // Expects hi + lo to be v_ rounded to a double and the rest rounded to a double.
  void expect_double_double(double hi, double lo, const std::string& what) {
    const double expected_hi = rounded(53);
    mpfr_sub_d(v_, v_, expected_hi, MPFR_RNDN);  // exact at 600 bits
    EXPECT_EQ(bits(hi), bits(expected_hi)) << what;
    EXPECT_EQ(bits(lo), bits(rounded(53))) << what;
  }
  // Expects the limbs and exponent of a multi-limb constant to be v_ rounded to nearest.
  void expect_limbs(const T::mp_constant& c, const std::string& what) {
    constexpr int precision = 64 * T::mp_table_limbs;
    mpfr_t r;
    mpfr_init2(r, precision);
    mpfr_set(r, v_, MPFR_RNDN);
    mpz_t m;
    mpz_init(m);
    const long exponent = mpfr_get_z_2exp(m, r) + precision;
    EXPECT_EQ(c.exponent, exponent) << what;
    for (int i = 0; i < T::mp_table_limbs; ++i) {
      mpz_t limb;
      mpz_init(limb);
      mpz_tdiv_q_2exp(limb, m, 64 * (T::mp_table_limbs - 1 - i));
      mpz_fdiv_r_2exp(limb, limb, 64);
      std::uint64_t expected = 0;
      mpz_export(&expected, nullptr, -1, sizeof expected, 0, 0, limb);
      EXPECT_EQ(c.limb[i], expected) << what << " limb " << i;
      mpz_clear(limb);
    }
    mpz_clear(m);
    mpfr_clear(r);
  }
  mpfr_t v_, w_;
};

TEST_F(TableCheck, ExpConstantsAndPowersOfTwo) {
  mpfr_const_log2(w_, MPFR_RNDN);
  mpfr_ui_div(v_, 128, w_, MPFR_RNDN);
  EXPECT_EQ(bits(T::exp_inverse_step), bits(rounded(53)));
  // L1 and L2 of 35 bits, L3 the rest rounded.
  mpfr_div_ui(v_, w_, 128, MPFR_RNDN);
  EXPECT_EQ(bits(T::exp_step_1), bits(rounded(35)));
  mpfr_sub_d(v_, v_, T::exp_step_1, MPFR_RNDN);
  EXPECT_EQ(bits(T::exp_step_2), bits(rounded(35)));
  mpfr_sub_d(v_, v_, T::exp_step_2, MPFR_RNDN);
  EXPECT_EQ(bits(T::exp_step_3), bits(rounded(53)));
  for (int n = 3; n <= 6; ++n) {
    mpfr_set_ui(v_, 1, MPFR_RNDN);
    for (int i = 2; i <= n; ++i) mpfr_div_ui(v_, v_, i, MPFR_RNDN);
    EXPECT_EQ(bits(T::exp_coefficient[n - 3]), bits(rounded(53))) << "1/" << n << "!";
  }
  for (int j = 0; j < 128; ++j) {
    mpfr_set_si(v_, j, MPFR_RNDN);
    mpfr_div_ui(v_, v_, 128, MPFR_RNDN);
    mpfr_exp2(v_, v_, MPFR_RNDN);
    expect_double_double(T::exp2_fraction[j].hi, T::exp2_fraction[j].lo, "2^(" + std::to_string(j) + "/128)");
    // 2^(j/128) = hi (1 + tail), the relative tail rounded
    mpfr_set_si(v_, j, MPFR_RNDN);
    mpfr_div_ui(v_, v_, 128, MPFR_RNDN);
    mpfr_exp2(v_, v_, MPFR_RNDN);
    mpfr_div_d(v_, v_, T::exp2_fraction[j].hi, MPFR_RNDN);
    mpfr_sub_ui(v_, v_, 1, MPFR_RNDN);
    EXPECT_EQ(bits(T::exp2_fraction_tail[j]), bits(mpfr_zero_p(v_) ? 0.0 : rounded(53)))
        << "tail of 2^(" << j << "/128)";
  }
}

TEST_F(TableCheck, LogConstantsAndReciprocals) {
  mpfr_const_log2(v_, MPFR_RNDN);
  EXPECT_EQ(bits(T::log_ln2_hi), bits(rounded(42)));
  mpfr_sub_d(v_, v_, T::log_ln2_hi, MPFR_RNDN);
  EXPECT_EQ(bits(T::log_ln2_lo), bits(rounded(53)));
  mpfr_set_ui(v_, 1, MPFR_RNDN);
  mpfr_div_ui(v_, v_, 3, MPFR_RNDN);
  expect_double_double(T::log_third_hi, T::log_third_lo, "1/3");
  for (int n = 4; n <= 10; ++n) {
    mpfr_set_si(v_, n % 2 ? 1 : -1, MPFR_RNDN);
    mpfr_div_ui(v_, v_, n, MPFR_RNDN);
    EXPECT_EQ(bits(T::log_coefficient[n - 4]), bits(rounded(53))) << "1/" << n;
  }
  for (int i = 0; i < 256; ++i) {
    const T::log_reciprocal_entry& e = T::log_reciprocal[i];
    // r is a multiple of 2^-8; the buckets next to 1 use r = 1.
    EXPECT_EQ(std::ldexp(std::nearbyint(std::ldexp(e.r, 8)), -8), e.r) << i;
    if (i == T::log_buckets_below_one - 1 || i == T::log_buckets_below_one) {
      EXPECT_EQ(e.r, 1.0) << i;
    }
    // -log r: hi rounded to a multiple of 2^-42, the grid of ln2_hi, and the rest rounded.
    mpfr_set_d(v_, e.r, MPFR_RNDN);
    mpfr_log(v_, v_, MPFR_RNDN);
    mpfr_neg(v_, v_, MPFR_RNDN);
    mpfr_mul_2ui(w_, v_, 42, MPFR_RNDN);
    mpfr_rint(w_, w_, MPFR_RNDN);
    mpfr_div_2ui(w_, w_, 42, MPFR_RNDN);
    const double expected_hi = mpfr_zero_p(w_) ? 0.0 : mpfr_get_d(w_, MPFR_RNDN);
    const std::string what = "-log r[" + std::to_string(i) + "]";
    EXPECT_EQ(bits(e.neg_log_r_hi), bits(expected_hi)) << what;
    mpfr_sub_d(v_, v_, expected_hi, MPFR_RNDN);
    EXPECT_EQ(bits(e.neg_log_r_lo), bits(mpfr_zero_p(v_) ? 0.0 : rounded(53))) << what;
  }
}

// The first attempts' polynomials, economized rather than truncated, against the approximation
// errors that their bounds use, on a fine grid of their reduced arguments: exp(r) - 1 - r ~
// r^2 (c2 + c3 r + c4 r^2 + c5 r^3) within 2^-63.64, log(1 + t) - t + t^2/2 ~ t^3 (c3 + ... + c8 t^5)
// within 2^-78.39.
TEST_F(TableCheck, FirstAttemptPolynomialsStayWithinTheirApproximationErrors) {
  struct polynomial {
    const char* name;
    double reach;
    const double* coefficients;
    int count;
    int lowest_power;
    double bound_log2;
  };
  const polynomial polynomials[] = {
      {"exp", T::exp_quick_reduced_bound, T::exp_quick_coefficient, 4, 2, -63.64},
      {"log", T::log_reduced_bound, T::log_quick_coefficient, 6, 3, -78.39},
  };
  for (const polynomial& p : polynomials) {
    double worst = -1e9;
    constexpr int points = 20000;
    for (int i = 0; i <= points; ++i) {
      const double x = p.reach * (2.0 * i / points - 1.0);  // the ends included
      mpfr_set_d(w_, x, MPFR_RNDN);
      // v = the function's part that the polynomial approximates
      if (p.lowest_power == 2) {
        mpfr_expm1(v_, w_, MPFR_RNDN);
        mpfr_sub(v_, v_, w_, MPFR_RNDN);
      } else {
        mpfr_log1p(v_, w_, MPFR_RNDN);
        mpfr_sub(v_, v_, w_, MPFR_RNDN);
        mpfr_t half_square;
        mpfr_init2(half_square, 600);
        mpfr_sqr(half_square, w_, MPFR_RNDN);
        mpfr_div_2ui(half_square, half_square, 1, MPFR_RNDN);
        mpfr_add(v_, v_, half_square, MPFR_RNDN);
        mpfr_clear(half_square);
      }
      // minus x^lowest (c0 + c1 x + ...), by Horner's scheme at 600 bits (exact for these sizes)
      mpfr_t sum;
      mpfr_init2(sum, 600);
      mpfr_set_zero(sum, 1);
      for (int n = p.count - 1; n >= 0; --n) {
        mpfr_mul(sum, sum, w_, MPFR_RNDN);
        mpfr_add_d(sum, sum, p.coefficients[n], MPFR_RNDN);
      }
      for (int n = 0; n < p.lowest_power; ++n) mpfr_mul(sum, sum, w_, MPFR_RNDN);
      mpfr_sub(v_, v_, sum, MPFR_RNDN);
      mpfr_clear(sum);
      if (!mpfr_zero_p(v_)) worst = std::max(worst, std::log2(std::fabs(mpfr_get_d(v_, MPFR_RNDN))));
    }
    std::cout << p.name << ": largest approximation error 2^" << worst << "\n";
    EXPECT_LT(worst, p.bound_log2) << p.name;
  }
}

TEST_F(TableCheck, AccuratePhaseConstants) {
  mpfr_const_log2(v_, MPFR_RNDN);
  expect_limbs(T::mp_ln2, "ln2");
  for (int j = 1; j <= T::mp_steps; ++j) {
    mpfr_set_ui(v_, 1, MPFR_RNDN);
    mpfr_div_2ui(v_, v_, j, MPFR_RNDN);
    mpfr_log1p(v_, v_, MPFR_RNDN);
    expect_limbs(T::mp_log_one_plus[j], "log(1 + 2^-" + std::to_string(j) + ")");
    mpfr_set_si(v_, -1, MPFR_RNDN);
    mpfr_div_2ui(v_, v_, j, MPFR_RNDN);
    mpfr_log1p(v_, v_, MPFR_RNDN);
    mpfr_neg(v_, v_, MPFR_RNDN);
    expect_limbs(T::mp_neg_log_one_minus[j], "-log(1 - 2^-" + std::to_string(j) + ")");
  }
}

}  // namespace
}  // namespace permalith::numerics
