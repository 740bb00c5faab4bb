// Gauss-Jordan inverse, its twin, the L1 norm and the vector helpers.
#include "numerics/dense.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "numerics/dense_internal.h"
#include "numerics/processor.h"
#include "support/allocation_counter.h"
#include "support/bit_pattern.h"

namespace permalith::numerics {
namespace {

using testing::bit_pattern;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double sentinel = -12345.678;

// Column-major storage of a matrix given row by row.
std::vector<double> column_major(const std::vector<std::vector<double>>& rows) {
  const std::size_t n = rows.size();
  std::vector<double> m(n * n);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) m[j * n + i] = rows[i][j];
  }
  return m;
}

// Equal bits, but any NaN matches any NaN (the sign and payload of a NaN made by 0/0 are the
// processor's).
bool same_value(double actual, double expected) {
  if (std::isnan(expected)) return std::isnan(actual);
  return bit_pattern(actual) == bit_pattern(expected);
}

struct inverse_case {
  const char* name;
  std::vector<std::vector<double>> A;
  std::vector<std::vector<double>> R;
};

void PrintTo(const inverse_case& c, std::ostream* os) { *os << c.name; }

const inverse_case inverse_cases[] = {
    {"OneByOne", {{4.0}}, {{0.25}}},
    {"OneByOnePositiveZero", {{0.0}}, {{inf}}},
    {"OneByOneNegativeZero", {{-0.0}}, {{-inf}}},
    {"Diagonal", {{2.0, 0.0}, {0.0, 4.0}}, {{0.5, 0.0}, {0.0, 0.25}}},
    {"RowExchange", {{0.0, 1.0}, {1.0, 1.0}}, {{-1.0, 1.0}, {1.0, 0.0}}},
    {"PermutationIsItsOwnInverse", {{0.0, 1.0}, {1.0, 0.0}}, {{0.0, 1.0}, {1.0, 0.0}}},
    {"SingularGivesSignedInfinities", {{1.0, 1.0}, {1.0, 1.0}}, {{inf, -inf}, {-inf, inf}}},
    // A tie in magnitude keeps the rows: exchanged, the first entry would be 0.2 * 3 rounded,
    // 0.6000000000000001.
    {"TieKeepsTheRows", {{1.0, 2.0}, {-1.0, 3.0}}, {{0.6, -0.4}, {0.2, 0.2}}},
    // Row 2 has a zero factor under an infinite row 1: skipped, row 2 stays finite; eliminated, it
    // would turn to NaN (Inf * 0).
    {"PositiveZeroFactorIsSkipped", {{1e-300, 1e300}, {0.0, 1.0}}, {{nan, -inf}, {0.0, 1.0}}},
    {"NegativeZeroFactorIsSkipped", {{1e-300, 1e300}, {-0.0, 1.0}}, {{nan, -inf}, {0.0, 1.0}}},
    // A NaN factor is not skipped and turns row 2 to NaN; a NaN below the diagonal is never the
    // pivot, so row 1 stays in place.
    {"NaNFactorIsNotSkipped", {{1.0, 0.0}, {nan, 1.0}}, {{1.0, 0.0}, {nan, nan}}},
    // The negative pivot of step 1 turns the zeros of row 1 to -0; the one in column 2 of the
    // inverse stays, as row 1's factor in step 2 is the -0 of the reduced matrix and is skipped.
    {"NegativePivotLeavesANegativeZero", {{-1.0, 0.0}, {1.0, 1.0}}, {{-1.0, -0.0}, {1.0, 1.0}}},
    // The infinite factor of step 2 turns the zero in row 1 of column 3 to NaN (0 - 0 * Inf),
    // which step 3 keeps; left at 0, it would become Inf there.
    {"InfiniteFactorTurnsAZeroOfTheIdentityToNaN",
     {{1.0, inf, 0.0}, {0.0, 1.0, 1.0}, {0.0, 0.0, 1.0}},
     {{nan, nan, nan}, {0.0, 1.0, -1.0}, {0.0, 0.0, 1.0}}},
    {"ThreeByThreeWithExchanges",
     {{0.0, 2.0, 0.0}, {0.0, 0.0, 4.0}, {8.0, 0.0, 0.0}},
     {{0.0, 0.0, 0.125}, {0.5, 0.0, 0.0}, {0.0, 0.25, 0.0}}},
};

class MatrixInverse : public ::testing::TestWithParam<inverse_case> {};

TEST_P(MatrixInverse, GivesTheExpectedEntriesAndLeavesAUnchanged) {
  const inverse_case& c = GetParam();
  const std::vector<double> A = column_major(c.A);
  const std::vector<double> expected = column_major(c.R);
  const auto n = static_cast<std::int32_t>(c.A.size());
  std::vector<double> input = A;
  std::vector<double> R(A.size(), sentinel);
  matrix_inverse(input.data(), R.data(), n);
  for (std::size_t e = 0; e < R.size(); ++e) {
    EXPECT_TRUE(same_value(R[e], expected[e]))
        << "entry " << e << ": " << R[e] << ", expected " << expected[e];
  }
  EXPECT_EQ(0, std::memcmp(input.data(), A.data(), A.size() * sizeof(double)));

  std::vector<double> twin(A.size(), sentinel);
  matrix_inverse_twin(input.data(), twin.data(), n);
  EXPECT_EQ(0, std::memcmp(twin.data(), R.data(), R.size() * sizeof(double)));
  EXPECT_EQ(0, std::memcmp(input.data(), A.data(), A.size() * sizeof(double)));
}

INSTANTIATE_TEST_SUITE_P(Cases, MatrixInverse, ::testing::ValuesIn(inverse_cases),
                         [](const ::testing::TestParamInfo<inverse_case>& info) { return info.param.name; });

TEST(MatrixInverse, WritesNothingForNonPositiveOrder) {
  const double A[4] = {1.0, 2.0, 3.0, 4.0};
  for (const std::int32_t n : {0, -1, -7}) {
    double R[4] = {sentinel, sentinel, sentinel, sentinel};
    double twin[4] = {sentinel, sentinel, sentinel, sentinel};
    matrix_inverse(A, R, n);
    matrix_inverse_twin(A, twin, n);
    for (int e = 0; e < 4; ++e) {
      EXPECT_EQ(R[e], sentinel) << "n " << n;
      EXPECT_EQ(twin[e], sentinel) << "n " << n;
    }
  }
}

// The random and allocation tests run on each instantiation of the row operations at the model's
// orders, forced for the test: SSE2 pairs and, where the CPU has AVX2, 256-bit chunks.
struct inverse_path_case {
  const char* name;
  detail::inverse_path path;
};

void PrintTo(const inverse_path_case& c, std::ostream* os) { *os << c.name; }

const inverse_path_case inverse_paths[] = {
    {"Packed", detail::inverse_path::packed},
    {"Wide", detail::inverse_path::wide},
};

class MatrixInverseOnPath : public ::testing::TestWithParam<inverse_path_case> {
 protected:
  void SetUp() override {
    if (GetParam().path == detail::inverse_path::wide && !detail::cpu_has_avx2()) {
      GTEST_SKIP() << "this CPU has no AVX2: only the packed path can run";
    }
    detail::force_inverse_path(GetParam().path);
  }
  void TearDown() override { detail::force_inverse_path(detail::inverse_path::automatic); }
};

INSTANTIATE_TEST_SUITE_P(Paths, MatrixInverseOnPath, ::testing::ValuesIn(inverse_paths),
                         [](const ::testing::TestParamInfo<inverse_path_case>& info) {
                           return info.param.name;
                         });

// Random matrices of every order up to past the in-object workspace (fixed seed), some with NaN,
// Inf and zero entries: the twin agrees bit for bit, and finite well-conditioned ones are inverted.
TEST_P(MatrixInverseOnPath, TwinIsBitIdenticalOnRandomMatrices) {
  constexpr unsigned seed = 20240611;
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> entry(-10.0, 10.0);
  std::uniform_int_distribution<int> special(0, 40);
  for (std::int32_t n = 1; n <= 14; ++n) {
    for (int trial = 0; trial < 20; ++trial) {
      const bool finite = trial % 2 == 0;
      std::vector<double> A(static_cast<std::size_t>(n * n));
      for (double& a : A) {
        a = entry(random);
        if (!finite) {
          const int pick = special(random);
          if (pick == 0) a = nan;
          if (pick == 1) a = inf;
          if (pick == 2) a = -inf;
          if (pick == 3) a = 0.0;
          if (pick == 4) a = -0.0;
        }
      }
      if (finite) {
        for (std::int32_t i = 0; i < n; ++i) A[static_cast<std::size_t>(i * n + i)] += 20.0 * n;
      }
      std::vector<double> R(A.size(), sentinel);
      std::vector<double> twin(A.size(), -sentinel);
      matrix_inverse(A.data(), R.data(), n);
      matrix_inverse_twin(A.data(), twin.data(), n);
      ASSERT_EQ(0, std::memcmp(R.data(), twin.data(), R.size() * sizeof(double)))
          << "seed " << seed << ", n " << n << ", trial " << trial;
      if (finite) {
        for (std::int32_t i = 0; i < n; ++i) {
          for (std::int32_t j = 0; j < n; ++j) {
            double product = 0.0;
            for (std::int32_t k = 0; k < n; ++k) product += A[k * n + i] * R[j * n + k];
            EXPECT_NEAR(product, i == j ? 1.0 : 0.0, 1e-12) << "seed " << seed << ", n " << n;
          }
        }
      }
    }
  }
}

// Step 1 turns row 2 to the NaN b (its factor), and step 2 eliminates row 1 with the factor a (its
// entry in column 2) against that row: 1 - b * a and 0 - b * a. The pivot row's NaN comes through
// each product, so every entry carries b; with the operands of a product exchanged, row 1 would
// carry a.
TEST(MatrixInverse, PivotRowNaNComesThroughAProductOfTwoNaNs) {
  const double a = std::bit_cast<double>(std::uint64_t{0x7ff8000000000aaa});
  const double b = std::bit_cast<double>(std::uint64_t{0xfff8000000000bbb});
  const std::vector<double> A = column_major({{1.0, a}, {b, 1.0}});
  for (const auto inverse : {matrix_inverse, matrix_inverse_twin}) {
    std::vector<double> R(A.size(), sentinel);
    inverse(A.data(), R.data(), 2);
    for (std::size_t e = 0; e < R.size(); ++e) EXPECT_EQ(bit_pattern(R[e]), bit_pattern(b)) << "entry " << e;
  }
}

// Step 2 meets a zero pivot, which turns row 2 to the NaN d of 0 / 0 (and an Inf), and eliminates
// row 1, which holds the NaN a in column 2, with the factor a: entry (1, 3) becomes 0 - d * a, which
// carries d, and keeps it through step 3. Where a meets no other NaN, in 0 - Inf * a, it comes through.
TEST(MatrixInverse, ZeroPivotRowNaNComesThroughAProductOfTwoNaNs) {
  const double a = std::bit_cast<double>(std::uint64_t{0x7ff8000000000aaa});
  const std::vector<double> A = column_major({{1.0, a, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 1.0}});
  double R[9];
  double twin[9];
  matrix_inverse(A.data(), R, 3);
  matrix_inverse_twin(A.data(), twin, 3);
  const double d = R[0];
  EXPECT_TRUE(std::isnan(d));
  EXPECT_NE(bit_pattern(d), bit_pattern(a));
  EXPECT_EQ(bit_pattern(R[3]), bit_pattern(a));
  EXPECT_EQ(bit_pattern(R[6]), bit_pattern(d));
  EXPECT_EQ(0, std::memcmp(R, twin, sizeof R));
}

// A random test matrix of order n from one of four families: finite entries of either sign;
// small integers, which give ties in pivot magnitude, exact cancellations, zero factors and zero
// pivots; finite entries with one special value; and entries of which one in six is special.
// Special values are signed zeros, infinities, NaNs of either sign with random payloads (quiet and
// signalling), subnormals, the smallest normal numbers and magnitudes near the overflow threshold.
class random_matrices {
 public:
  explicit random_matrices(std::uint64_t seed) : random_(seed) {}

  std::vector<double> next(std::size_t n) {
    std::vector<double> A(n * n);
    const std::uint64_t family = random_() % 4;
    for (double& a : A) {
      a = family == 1 ? static_cast<double>(static_cast<int>(random_() % 5) - 2) : ordinary();
      if (family == 3 && random_() % 6 == 0) a = special();
    }
    if (family == 2) A[random_() % A.size()] = special();
    return A;
  }

 private:
  double ordinary() { return std::ldexp(static_cast<double>(random_() >> 11), -53) * 20.0 - 10.0; }

  double special() {
    const std::uint64_t sign = random_() % 2 == 0 ? 0 : std::uint64_t{1} << 63;
    const std::uint64_t fraction = random_() >> 12;
    switch (random_() % 6) {
      case 0:
        return std::bit_cast<double>(sign);
      case 1:
        return std::bit_cast<double>(sign | 0x7ff0000000000000);
      case 2:  // a NaN: a fraction that is not zero, the quiet bit set or not
        return std::bit_cast<double>(sign | 0x7ff0000000000000 | (fraction == 0 ? 1 : fraction));
      case 3:
        return std::bit_cast<double>(sign | (fraction == 0 ? 1 : fraction));
      case 4:
        return std::bit_cast<double>(sign | std::uint64_t{0x7fe0000000000000} | fraction);
      default:
        return std::bit_cast<double>(sign | std::uint64_t{0x0010000000000000} | fraction);
    }
  }

  std::mt19937_64 random_;
};

// The packed routine against its scalar twin on every order from 1 to past the in-object
// workspace: the whole inverse compared bit for bit, NaN signs and payloads included.
TEST_P(MatrixInverseOnPath, IsBitIdenticalToItsTwinOnRandomMatricesWithSpecialValues) {
  constexpr std::uint64_t seed = 20240617;
  std::cout << "seed " << seed << "\n";
  random_matrices matrices(seed);
  for (std::size_t n = 1; n <= 12; ++n) {
    for (int trial = 0; trial < 2000; ++trial) {
      const std::vector<double> A = matrices.next(n);
      std::vector<double> R(A.size(), sentinel);
      std::vector<double> twin(A.size(), -sentinel);
      matrix_inverse(A.data(), R.data(), static_cast<std::int32_t>(n));
      matrix_inverse_twin(A.data(), twin.data(), static_cast<std::int32_t>(n));
      if (std::memcmp(R.data(), twin.data(), R.size() * sizeof(double)) != 0) {
        std::size_t e = 0;
        while (bit_pattern(R[e]) == bit_pattern(twin[e])) ++e;
        FAIL() << "seed " << seed << ", n " << n << ", trial " << trial << ": entry " << e << " is "
               << std::hex << bit_pattern(R[e]) << ", the twin's " << bit_pattern(twin[e]);
      }
    }
  }
}

// The model's orders invert in storage of their own: regular matrices, singular ones and ones with
// a NaN in the first column, after which every column of the inverse is stored.
TEST_P(MatrixInverseOnPath, ModelSizedInversesMakeNoHeapAllocation) {
  random_matrices matrices(20240618);
  for (std::size_t n = 1; n <= 10; ++n) {
    SCOPED_TRACE(::testing::Message() << "n " << n);
    const std::vector<double> regular = matrices.next(n);
    std::vector<double> singular = regular;
    std::fill(singular.begin(), singular.begin() + static_cast<std::ptrdiff_t>(n), 0.0);
    std::vector<double> with_nan = regular;
    with_nan[n - 1] = nan;
    double R[100];
    testing::expect_no_heap_allocation([&] {
      for (const std::vector<double>& A : {std::cref(regular), std::cref(singular), std::cref(with_nan)}) {
        matrix_inverse(A.data(), R, static_cast<std::int32_t>(n));
      }
    });
  }
}

TEST(L1Norm, SumsMagnitudes) {
  const double v[] = {3.0, -4.0};
  double s = sentinel;
  l1_norm(v, 2, s);
  EXPECT_EQ(s, 7.0);
}

TEST(L1Norm, IsZeroForNonPositiveCount) {
  const double v[] = {3.0};
  for (const std::int32_t n : {0, -2}) {
    double s = sentinel;
    l1_norm(v, n, s);
    EXPECT_EQ(bit_pattern(s), bit_pattern(0.0)) << "n " << n;
  }
}

TEST(L1Norm, CarriesNaNAndInfinity) {
  const double with_nan[] = {1.0, nan, inf};
  const double with_inf[] = {1.0, -inf};
  double s = 0.0;
  l1_norm(with_nan, 3, s);
  EXPECT_TRUE(std::isnan(s));
  l1_norm(with_inf, 2, s);
  EXPECT_EQ(s, inf);
}

// Summed from the first entry on: 1e16 + 1 rounds back to 1e16 each time, where the other order
// would keep the 2.
TEST(SumOfSquares, SumsInAscendingOrder) {
  const double v[] = {1e8, -1.0, 1.0};
  EXPECT_EQ(sum_of_squares(v, 3), 1e16);
  EXPECT_EQ(sum_of_squares(v + 1, 2), 2.0);
}

TEST(SumOfSquares, IsZeroForNonPositiveCount) {
  const double v[] = {3.0};
  for (const std::int32_t n : {0, -2}) {
    EXPECT_EQ(bit_pattern(sum_of_squares(v, n)), bit_pattern(0.0)) << "n " << n;
  }
}

TEST(VectorHelpers, WriteExactlyTheirEntries) {
  const double src[] = {1.0, -0.0, 3.0, 4.0};
  for (const std::int32_t n : {-1, 0, 3}) {
    double zeroed[4] = {sentinel, sentinel, sentinel, sentinel};
    double copied[4] = {sentinel, sentinel, sentinel, sentinel};
    zero_vector(zeroed, n);
    copy_vector(src, copied, n);
    for (std::int32_t i = 0; i < 4; ++i) {
      const bool written = i < n;
      EXPECT_TRUE(same_value(zeroed[i], written ? 0.0 : sentinel)) << "n " << n << ", i " << i;
      EXPECT_TRUE(same_value(copied[i], written ? src[i] : sentinel)) << "n " << n << ", i " << i;
    }
  }
}

}  // namespace
}  // namespace permalith::numerics
