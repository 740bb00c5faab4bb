// exp, pow and sqrt on every build: the special values and pinned results bit for bit, exact and
// midpoint results of pow rounded by integer arithmetic, and the agreement of the FMA path, the plain
// path and the accurate phase.
#include "numerics/elementary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <ostream>
#include <string>

#include "numerics/elementary_internal.h"
#include "support/elementary_arguments.h"
#include "support/x87_precision.h"

namespace permalith::numerics {
namespace {

using detail::elementary_path;

std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }
double from_bits(std::uint64_t b) { return std::bit_cast<double>(b); }

constexpr double inf = __builtin_inf();
constexpr std::uint64_t default_nan = 0x7ff8000000000000;

// Runs the rest of a test on one path and goes back to the CPU's choice afterwards.
class on_path {
 public:
  explicit on_path(elementary_path path) { detail::force_elementary_path(path); }
  ~on_path() { detail::force_elementary_path(elementary_path::automatic); }
  on_path(const on_path&) = delete;
  on_path& operator=(const on_path&) = delete;
};

// The paths a result must agree on: plain, FMA where the CPU has it, and the accurate phase alone.
struct evaluations {
  std::uint64_t plain;
  std::uint64_t fma;
  std::uint64_t accurate;
};

evaluations exp_everywhere(double x) {
  evaluations e{};
  {
    on_path plain(elementary_path::plain);
    e.plain = bits(exp(x));
  }
  if (detail::cpu_has_fma()) {
    on_path fma(elementary_path::fma);
    e.fma = bits(exp(x));
  } else {
    e.fma = e.plain;
  }
  e.accurate = bits(detail::exp_accurate(x));
  return e;
}

evaluations pow_everywhere(double x, double y) {
  evaluations e{};
  {
    on_path plain(elementary_path::plain);
    e.plain = bits(pow(x, y));
  }
  if (detail::cpu_has_fma()) {
    on_path fma(elementary_path::fma);
    e.fma = bits(pow(x, y));
  } else {
    e.fma = e.plain;
  }
  e.accurate = bits(detail::pow_accurate(x, y));
  return e;
}

void expect_everywhere(const evaluations& e, std::uint64_t expected) {
  EXPECT_EQ(e.plain, expected) << std::hexfloat << from_bits(e.plain) << " on the plain path";
  EXPECT_EQ(e.fma, expected) << std::hexfloat << from_bits(e.fma) << " on the FMA path";
  EXPECT_EQ(e.accurate, expected) << std::hexfloat << from_bits(e.accurate) << " in the accurate phase";
}

struct exp_case {
  const char* name;
  double x;
  std::uint64_t expected;
};

void PrintTo(const exp_case& c, std::ostream* os) { *os << c.name; }

const exp_case exp_cases[] = {
    {"PlusZero", 0.0, bits(1.0)},
    {"MinusZero", -0.0, bits(1.0)},
    {"PlusInfinity", inf, bits(inf)},
    {"MinusInfinityGivesPlusZero", -inf, bits(0.0)},
    {"QuietNaNKeepsPayload", from_bits(0x7ff8000000000abc), 0x7ff8000000000abc},
    {"SignalingNaNComesBackQuiet", from_bits(0x7ff0000000000123), 0x7ff8000000000123},
    {"NegativeNaNKeepsSign", from_bits(0xfff8000000000005), 0xfff8000000000005},
    {"One", 1.0, bits(0x1.5bf0a8b145769p+1)},
    {"MinusOne", -1.0, bits(0x1.78b56362cef38p-2)},
    {"TwoToMinus53RoundsUp", 0x1p-53, bits(0x1.0000000000001p+0)},
    {"MinusTwoToMinus53", -0x1p-53, bits(0x1.fffffffffffffp-1)},
    {"TwoToMinus54IsOne", 0x1p-54, bits(1.0)},
    {"MinusTwoToMinus54IsOne", -0x1p-54, bits(1.0)},
    {"JustBelowMinusTwoToMinus54", -0x1.0000000000001p-54, bits(0x1.fffffffffffffp-1)},
    {"SmallestSubnormalArgument", 0x1p-1074, bits(1.0)},
    {"LargestFinite", 0x1.62e42fefa39efp+9, bits(0x1.fffffffffff2ap+1023)},
    {"FirstOverflow", 0x1.62e42fefa39fp+9, bits(inf)},
    {"LastNormal", -0x1.6232bdd7abcd2p+9, bits(0x1.000000000007cp-1022)},
    {"FirstSubnormal", -0x1.6232bdd7abcd3p+9, bits(0x0.ffffffffffe7cp-1022)},
    {"SmallestSubnormalResult", -0x1.74910d52d3051p+9, 1},
    {"FirstZero", -0x1.74910d52d3052p+9, bits(0.0)},
    {"Plus512", 512.0, bits(0x1.9476504ba852ep+738)},
    {"Minus512", -512.0, bits(0x1.44109edb20931p-739)},
    {"Thousand", 1000.0, bits(inf)},
    {"MinusThousand", -1000.0, bits(0.0)},
};

class ExpValue : public ::testing::TestWithParam<exp_case> {};

TEST_P(ExpValue, BitsOnEveryPath) {
  const exp_case& c = GetParam();
  expect_everywhere(exp_everywhere(c.x), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExpValue, ::testing::ValuesIn(exp_cases),
                         [](const ::testing::TestParamInfo<exp_case>& info) { return info.param.name; });

struct pow_case {
  const char* name;
  double x;
  double y;
  std::uint64_t expected;
};

void PrintTo(const pow_case& c, std::ostream* os) { *os << c.name; }

constexpr double odd_huge = 0x1.fffffffffffffp+52;   // 2^53 - 1, the largest odd double
constexpr double even_huge = 0x1.0000000000001p+53;  // 2^53 + 2

const pow_case pow_cases[] = {
    // An exponent of zero and a base of +1 give 1 whatever the other argument.
    {"NaNToZero", from_bits(0x7ff8000000000abc), 0.0, bits(1.0)},
    {"NaNToMinusZero", from_bits(0x7ff8000000000abc), -0.0, bits(1.0)},
    {"InfinityToZero", -inf, 0.0, bits(1.0)},
    {"OneToNaN", 1.0, from_bits(0x7ff8000000000abc), bits(1.0)},
    {"OneToInfinity", 1.0, inf, bits(1.0)},
    {"OneToMinusInfinity", 1.0, -inf, bits(1.0)},
    {"MinusOneToInfinity", -1.0, inf, bits(1.0)},
    {"MinusOneToMinusInfinity", -1.0, -inf, bits(1.0)},
    {"OneToAFiniteExponent", 1.0, 2.5, bits(1.0)},
    {"OneToANegativeExponent", 1.0, -0x1.fffffffffffffp+15, bits(1.0)},
    // Otherwise a NaN comes back quiet with its payload; the base's when both are NaN.
    {"NaNBase", from_bits(0x7ff0000000000123), 2.0, 0x7ff8000000000123},
    {"NaNExponent", 2.0, from_bits(0xfff8000000000456), 0xfff8000000000456},
    {"BothNaN", from_bits(0x7ff8000000000001), from_bits(0x7ff8000000000002), 0x7ff8000000000001},
    {"MinusOneToNaN", -1.0, from_bits(0x7ff8000000000007), 0x7ff8000000000007},
    // Zero bases.
    {"PlusZeroToMinusOdd", 0.0, -3.0, bits(inf)},
    {"MinusZeroToMinusOdd", -0.0, -3.0, bits(-inf)},
    {"MinusZeroToMinusEven", -0.0, -2.0, bits(inf)},
    {"MinusZeroToMinusHalf", -0.0, -0.5, bits(inf)},
    {"MinusZeroToMinusInfinity", -0.0, -inf, bits(inf)},
    {"PlusZeroToOdd", 0.0, 3.0, bits(0.0)},
    {"MinusZeroToOdd", -0.0, 3.0, bits(-0.0)},
    {"MinusZeroToEven", -0.0, 2.0, bits(0.0)},
    {"MinusZeroToHalf", -0.0, 0.5, bits(0.0)},
    {"MinusZeroToInfinity", -0.0, inf, bits(0.0)},
    // Infinite exponents.
    {"HalfToMinusInfinity", 0.5, -inf, bits(inf)},
    {"MinusHalfToMinusInfinity", -0.5, -inf, bits(inf)},
    {"TwoToMinusInfinity", 2.0, -inf, bits(0.0)},
    {"MinusTwoToMinusInfinity", -2.0, -inf, bits(0.0)},
    {"HalfToInfinity", 0.5, inf, bits(0.0)},
    {"TwoToInfinity", 2.0, inf, bits(inf)},
    {"MinusTwoToInfinity", -2.0, inf, bits(inf)},
    // Infinite bases.
    {"MinusInfinityToMinusOdd", -inf, -3.0, bits(-0.0)},
    {"MinusInfinityToMinusEven", -inf, -2.0, bits(0.0)},
    {"MinusInfinityToMinusHalf", -inf, -0.5, bits(0.0)},
    {"MinusInfinityToOdd", -inf, 3.0, bits(-inf)},
    {"MinusInfinityToEven", -inf, 2.0, bits(inf)},
    {"MinusInfinityToHalf", -inf, 0.5, bits(inf)},
    {"MinusInfinityToInfinity", -inf, inf, bits(inf)},
    {"MinusInfinityToMinusInfinity", -inf, -inf, bits(0.0)},
    {"InfinityToMinusOne", inf, -1.0, bits(0.0)},
    {"InfinityToHalf", inf, 0.5, bits(inf)},
    // Negative finite bases.
    {"MinusTwoToHalfIsNaN", -2.0, 0.5, default_nan},
    {"MinusOneToHalfIsNaN", -1.0, 0.5, default_nan},
    {"MinusSubnormalToTinyIsNaN", -0x1p-1074, 0x1p-70, default_nan},
    {"MinusTwoCubed", -2.0, 3.0, bits(-8.0)},
    {"MinusTwoSquared", -2.0, 2.0, bits(4.0)},
    {"MinusTwoToMinusOne", -2.0, -1.0, bits(-0.5)},
    {"MinusOneToHugeEven", -1.0, even_huge, bits(1.0)},
    {"MinusOneToHugeOdd", -1.0, odd_huge, bits(-1.0)},
    {"MinusOneToHugestEven", -1.0, 0x1.fffffffffffffp+1023, bits(1.0)},
    {"MinusHalfToHugeOddUnderflows", -0.5, odd_huge, bits(-0.0)},
    {"MinusTwoToHugeEvenOverflows", -2.0, 0x1p60, bits(inf)},
    {"MinusTwoToMinusHugeEven", -2.0, -0x1p60, bits(0.0)},
    {"MinusTwoToOddOverflows", -2.0, 1025.0, bits(-inf)},
    {"MinusTwoToMinusOddUnderflows", -2.0, -1075.0, bits(-0.0)},
    {"MinusTwoToMinusEvenSubnormal", -2.0, -1074.0, 1},
    {"MinusSubnormalToFifth", -0x1.8p-214, 5.0, bits(-0x0.000000000007ap-1022)},
    // Powers of two, overflow and underflow.
    {"TwoTo1023", 2.0, 1023.0, bits(0x1p+1023)},
    {"TwoTo1024Overflows", 2.0, 1024.0, bits(inf)},
    {"TwoToMinus1074", 2.0, -1074.0, 1},
    {"TwoToMinus1075TiesToZero", 2.0, -1075.0, bits(0.0)},
    {"TwoToMinus1074AndAHalf", 2.0, -1074.5, 1},
    {"SmallestSubnormalToHalf", 0x1p-1074, 0.5, bits(0x1p-537)},
    {"SmallestSubnormalToMinusHalf", 0x1p-1074, -0.5, bits(0x1p+537)},
    {"TenTo308", 10.0, 308.0, bits(0x1.1ccf385ebc8ap+1023)},
    {"TenToMinus323", 10.0, -323.0, 2},
    // Exact and midpoint results.
    {"FourToHalf", 4.0, 0.5, bits(2.0)},
    {"SubnormalMidpointTiesToEven", 0x1.8p-214, 5.0, bits(0x0.000000000007ap-1022)},
    {"TenthSquared", 0.1, 2.0, bits(0x1.47ae147ae147cp-7)},
    {"RootTwoSquared", 0x1.6a09e667f3bcdp+0, 2.0, bits(0x1.0000000000001p+1)},
    // Exponents whose size alone decides.
    {"BelowOneToHugeExponent", 0x1.fffffffffffffp-1, 0x1p+62, bits(0x1.44109edb2088fp-739)},
    {"AboveOneToMinusHugeExponent", 0x1.0000000000001p+0, -0x1p+62, bits(0.0)},
    {"TinyExponentGivesOne", 0x1p+1000, 0x1p-70, bits(1.0)},
    {"HugeBaseToMinusExponent", 1e300, -1.1, bits(0.0)},
    {"ThreeHalvesToMinusThreeHalves", 1.5, -1.5, bits(0x1.16b28f55d72d4p-1)},
};

class PowValue : public ::testing::TestWithParam<pow_case> {};

TEST_P(PowValue, BitsOnEveryPath) {
  const pow_case& c = GetParam();
  expect_everywhere(pow_everywhere(c.x, c.y), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PowValue, ::testing::ValuesIn(pow_cases),
                         [](const ::testing::TestParamInfo<pow_case>& info) { return info.param.name; });

// --- the square root ---

struct sqrt_case {
  const char* name;
  double x;
  std::uint64_t expected;
};

void PrintTo(const sqrt_case& c, std::ostream* os) { *os << c.name; }

const sqrt_case sqrt_cases[] = {
    {"Four", 4.0, bits(2.0)},
    {"Two", 2.0, bits(0x1.6a09e667f3bcdp+0)},
    // The x87 unit at 64 bits rounds this root twice, to one ulp below the nearest double.
    {"RoundedTwiceByTheX87Unit", 0x1.637b842d62becp+0, bits(0x1.2daafae39956bp+0)},
    {"MinusZero", -0.0, bits(-0.0)},
    {"PlusInfinity", inf, bits(inf)},
    {"SmallestSubnormal", 0x1p-1074, bits(0x1p-537)},
    {"NegativeGivesTheDefaultNaN", -1.0, 0xfff8000000000000},
    {"MinusInfinityGivesTheDefaultNaN", -inf, 0xfff8000000000000},
    {"QuietNaNKeepsPayload", from_bits(0x7ff8000000000abc), 0x7ff8000000000abc},
};

class SqrtValue : public ::testing::TestWithParam<sqrt_case> {};

// The same bits whatever precision the host leaves in the x87 unit.
TEST_P(SqrtValue, BitsAtEveryX87Precision) {
  const sqrt_case& c = GetParam();
  const int host_precision = testing::x87_precision();
  for (const int precision : {24, 53, 64}) {
    testing::set_x87_precision(precision);
    EXPECT_EQ(bits(sqrt(c.x)), c.expected) << "x87 precision " << precision;
  }
  testing::set_x87_precision(host_precision);
}

INSTANTIATE_TEST_SUITE_P(Cases, SqrtValue, ::testing::ValuesIn(sqrt_cases),
                         [](const ::testing::TestParamInfo<sqrt_case>& info) { return info.param.name; });

// --- exact and midpoint results, rounded here by integer arithmetic ---

__extension__ typedef unsigned __int128 u128;

// The integer n (< 2^64) rounded to nearest, ties to even, to 53 bits, as a double.
double round_integer(u128 n) {
  int length = 0;
  while (length < 128 && (n >> length) != 0) ++length;
  if (length <= 53) return static_cast<double>(static_cast<std::uint64_t>(n));
  const int dropped = length - 53;
  u128 kept = n >> dropped;
  const u128 rest = n & ((u128{1} << dropped) - 1);
  const u128 half = u128{1} << (dropped - 1);
  if (rest > half || (rest == half && (kept & 1))) ++kept;
  return std::ldexp(static_cast<double>(static_cast<std::uint64_t>(kept)), dropped);
}

u128 integer_power(std::uint64_t t, int n) {
  u128 p = 1;
  for (int i = 0; i < n; ++i) p *= t;
  return p;
}

// t^n with an odd part of 54 bits is a midpoint between two doubles; of 53 bits or fewer, a double.
TEST(PowExact, IntegerPowersOfOddBasesRoundTheirExactValue) {
  testing::elementary_arguments random(14);
  std::cout << "seed 14\n";
  struct family {
    int n;
    double low;
    double high;
  };
  // t^n spans 52 to 54 bits in each family, so midpoints, exact values and neighbours all occur.
  const family families[] = {
      {2, 0x1p26, 0x1p27}, {3, 163840.0, 0x1p18}, {5, 1351.0, 1782.0}, {7, 172.0, 209.0}};
  for (const family& f : families) {
    for (int i = 0; i < 2000; ++i) {
      const auto t = static_cast<std::uint64_t>(random.uniform(f.low, f.high)) | 1;
      const double x = static_cast<double>(t);
      const double expected = round_integer(integer_power(t, f.n));
      expect_everywhere(pow_everywhere(x, f.n), bits(expected));
      // Scaled by a power of two and negated: the same odd part, the sign of an odd power.
      const double sign = f.n % 2 ? -1.0 : 1.0;
      expect_everywhere(pow_everywhere(-x * 0x1p-40, f.n),
                        bits(sign * expected * std::ldexp(1.0, -40 * f.n)));
    }
  }
}

// x = t^(2^k) with y = n / 2^k: x^y = t^n exactly, rounded when it needs 54 bits.
TEST(PowExact, RootsOfPerfectPowersRoundTheirExactValue) {
  testing::elementary_arguments random(15);
  std::cout << "seed 15\n";
  for (int i = 0; i < 3000; ++i) {
    const int k = 1 + static_cast<int>(random.uniform(0.0, 4.999));
    const double top = std::exp2(53.0 / (1 << k));  // t^(2^k) < 2^53
    const auto t = static_cast<std::uint64_t>(random.uniform(3.0, top - 1.0)) | 1;
    const u128 x_integer = integer_power(t, 1 << k);
    if (x_integer >= (u128{1} << 53)) continue;
    const double x = static_cast<double>(static_cast<std::uint64_t>(x_integer));
    // n odd, at most 33, with t^n below 2^64.
    const int largest_n = std::min(33, static_cast<int>(63.0 / std::log2(static_cast<double>(t))));
    const int n = 1 + 2 * static_cast<int>(random.uniform(0.0, (largest_n - 1) / 2 + 0.999));
    const double y = std::ldexp(n, -k);
    expect_everywhere(pow_everywhere(x, y), bits(round_integer(integer_power(t, n))));
  }
}

// Squares of odd integers t with 0.5: the result t is exact; one ulp of x away from the square the
// root is t +- ulp(x) / 2t, for t above 2^26 half an ulp of t away: just beside a midpoint.
TEST(PowExact, SquareRootsOfSquaresAndTheirNeighbours) {
  testing::elementary_arguments random(16);
  std::cout << "seed 16\n";
  for (int i = 0; i < 3000; ++i) {
    const auto t = static_cast<std::uint64_t>(random.uniform(0x1p25, 0x1.6a09e667f3bccp+26)) | 1;
    const double x = static_cast<double>(t * t);  // below 2^53: exact
    expect_everywhere(pow_everywhere(x, 0.5), bits(static_cast<double>(t)));
    const double above = std::nextafter(x, inf);
    const double below = std::nextafter(x, 0.0);
    EXPECT_EQ(bits(pow(above, 0.5)), bits(std::sqrt(above)));
    EXPECT_EQ(bits(pow(below, 0.5)), bits(std::sqrt(below)));
  }
}

// --- agreement of the paths on many arguments ---

constexpr int agreement_count = 1000000;

TEST(ElementaryPaths, FmaAndPlainGiveTheSameBits) {
  if (!detail::cpu_has_fma()) GTEST_SKIP() << "this CPU has no FMA: only the plain path can run";
  testing::elementary_arguments random(17);
  std::cout << "seed 17\n";
  for (int i = 0; i < agreement_count; ++i) {
    const double x = i % 2 ? random.exp_range() : random.any_bits();
    const auto [px, py] = i % 3 == 0 ? random.pow_range() : random.pow_mostly_finite();
    std::uint64_t exp_plain, pow_plain, exp_fma, pow_fma;
    {
      on_path plain(elementary_path::plain);
      exp_plain = bits(exp(x));
      pow_plain = bits(pow(px, py));
    }
    {
      on_path fma(elementary_path::fma);
      exp_fma = bits(exp(x));
      pow_fma = bits(pow(px, py));
    }
    ASSERT_EQ(exp_plain, exp_fma) << std::hexfloat << "exp(" << x << ")";
    ASSERT_EQ(pow_plain, pow_fma) << std::hexfloat << "pow(" << px << ", " << py << ")";
  }
}

// The accurate phase shares nothing with the fast phase but the special values: their agreement
// checks both, on every build.
TEST(ElementaryPaths, AccuratePhaseAgreesWithTheFastPhase) {
  testing::elementary_arguments random(18);
  std::cout << "seed 18\n";
  for (int i = 0; i < 20000; ++i) {
    const double x = random.exp_range();
    ASSERT_EQ(bits(exp(x)), bits(detail::exp_accurate(x))) << std::hexfloat << "exp(" << x << ")";
    const auto [px, py] = i % 2 ? random.pow_range() : random.pow_mostly_finite();
    ASSERT_EQ(bits(pow(px, py)), bits(detail::pow_accurate(px, py)))
        << std::hexfloat << "pow(" << px << ", " << py << ")";
  }
}

}  // namespace
}  // namespace permalith::numerics
