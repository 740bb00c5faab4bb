// Interface and layout checks shared by the tests of the three equation sets.
#include "support/equation_set_checks.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ios>
#include <vector>

namespace permalith::testing {
namespace {

// A value that no residual or Jacobian of the model produces by chance.
constexpr double poison = -1234.5678;

// Compares representations, not values: 0.0 and -0.0 differ here, and a NaN matches a NaN with the
// same payload, where == would say the opposite in both cases.
bool same_bits(double a, double b) { return bit_pattern(a) == bit_pattern(b); }

// The sizes are compared first, so that memcmp never reads past the end of the shorter vector.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

std::vector<double> jacobian_a(const equation_set& set, std::span<const double> x, std::int32_t ld) {
  // Two columns of ld entries follow the n columns of the matrix as a guard zone: with n = 7 and
  // ld = 9 the buffer holds 63 + 18 = 81 entries, and a write to the last 18 shows as a lost
  // poison value.
  std::vector<double> J(static_cast<std::size_t>(set.n) * ld + 2 * ld, poison);
  set.jacobian(set.n, x.data(), J.data(), ld);
  return J;
}

// The residual and the Jacobian at x through one interface, J cleared first as a solver clears it.
std::vector<double> residual_of(const equation_set& set, bool interface_b, std::span<const double> x) {
  // Starts from poison, so that an entry which only one of two compared functions leaves unwritten
  // shows up as a difference.
  std::vector<double> f(static_cast<std::size_t>(set.n), poison);
  if (interface_b) {
    // Interface B takes the size last, interface A takes it first.
    set.residual_b(x.data(), f.data(), set.n);
  } else {
    set.residual(set.n, x.data(), f.data());
  }
  return f;
}

std::vector<double> jacobian_of(const equation_set& set, bool interface_b, std::span<const double> x) {
  std::vector<double> J(static_cast<std::size_t>(set.n) * set.n, 0.0);
  if (interface_b) {
    set.jacobian_b(set.n, x.data(), J.data());
  } else {
    set.jacobian(set.n, x.data(), J.data(), set.n);
  }
  return J;
}

}  // namespace

double residual_l1_norm(const equation_set& set, std::span<const double> x) {
  std::vector<double> f(static_cast<std::size_t>(set.n));
  set.residual(set.n, x.data(), f.data());
  double sum = 0.0;
  // A NaN entry makes the whole sum NaN, so a check that the norm lies below a tolerance fails on
  // it.
  for (const double v : f) sum += std::abs(v);
  return sum;
}

::testing::AssertionResult twins_agree_bitwise(const equation_set& set, std::span<const double> x) {
  const std::size_t n = static_cast<std::size_t>(set.n);
  std::vector<double> f_a(n, poison), f_b(n, poison);
  set.residual(set.n, x.data(), f_a.data());
  set.residual_b(x.data(), f_b.data(), set.n);
  // Both matrices start from poison instead of 0, so an entry that only one twin leaves alone is
  // reported too.
  std::vector<double> J_a(n * n, poison), J_b(n * n, poison);
  set.jacobian(set.n, x.data(), J_a.data(), set.n);
  set.jacobian_b(set.n, x.data(), J_b.data());
  for (std::size_t i = 0; i < n; ++i) {
    if (!same_bits(f_a[i], f_b[i])) {
      return ::testing::AssertionFailure() << "f(" << i + 1 << "): A " << f_a[i] << ", B " << f_b[i];
    }
  }
  for (std::size_t k = 0; k < n * n; ++k) {
    if (!same_bits(J_a[k], J_b[k])) {
      return ::testing::AssertionFailure()
             << "J(" << k % n + 1 << "," << k / n + 1 << "): A " << J_a[k] << ", B " << J_b[k];
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult residual_has_the_bits_of(const equation_set& set, std::span<const double> x,
                                                    std::span<const double> expected) {
  std::vector<double> f(static_cast<std::size_t>(set.n), poison);
  set.residual(set.n, x.data(), f.data());
  // The loop runs over the set's own size, so expected must hold at least n values; the span is
  // indexed without a check.
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (!same_bits(f[i], expected[i])) {
      // Hexfloat prints the exact doubles; the default six digits would show two values that
      // differ in the last bit as equal.
      return ::testing::AssertionFailure()
             << std::hexfloat << "R(" << i + 1 << ") is " << f[i] << ", expected " << expected[i];
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult residual_writes_its_own_entries(const equation_set& set,
                                                           std::span<const double> x) {
  const std::size_t n = static_cast<std::size_t>(set.n);
  // Four guard entries follow the n real ones, so that even a residual that believed the count n +
  // 4 would stay inside the buffer.
  std::vector<double> reference(n + 4, poison);
  set.residual(set.n, x.data(), reference.data());
  // Too small, too large and negative: a residual that used the count as its loop bound would give
  // a different vector for at least one of these.
  for (const std::int32_t count : {0, set.n + 4, -1}) {
    std::vector<double> f(n + 4, poison);
    set.residual(count, x.data(), f.data());
    std::vector<double> f_b(n + 4, poison);
    set.residual_b(x.data(), f_b.data(), count);
    if (!same_bits(f, reference) || !same_bits(f_b, reference)) {
      return ::testing::AssertionFailure()
             << "the residual told n = " << count << " differs from n = " << set.n;
    }
  }
  // Every vector above equalled the reference, guard entries included, so looking at the guard of
  // the reference alone settles it for all of them.
  for (std::size_t i = n; i < n + 4; ++i) {
    if (!same_bits(reference[i], poison))
      return ::testing::AssertionFailure() << "f(" << i + 1 << ") written";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult jacobian_keeps_to_its_columns(const equation_set& set, std::span<const double> x) {
  const std::int32_t n = set.n;
  const std::int32_t ld = n + 2;
  const std::vector<double> tight = jacobian_a(set, x, n);
  const std::vector<double> wide = jacobian_a(set, x, ld);
  for (std::int32_t k = 0; k < n; ++k) {
    for (std::int32_t i = 0; i < ld; ++i) {
      // The same entry sits at k * n + i in the tight matrix and at k * ld + i in the wide one:
      // for n = 7, i = 2, k = 1 these are positions 9 and 11. The two extra rows began as poison,
      // so finding +0 there proves that they were cleared.
      const double expected = i < n ? tight[k * n + i] : 0.0;
      if (!same_bits(wide[k * ld + i], expected)) {
        return ::testing::AssertionFailure() << "ldJ = " << ld << ": J(" << i + 1 << "," << k + 1 << ") is "
                                             << wide[k * ld + i] << ", expected " << expected;
      }
    }
  }
  for (std::size_t k = static_cast<std::size_t>(n) * ld; k < wide.size(); ++k) {
    if (!same_bits(wide[k], poison)) {
      return ::testing::AssertionFailure()
             << "ldJ = " << ld << ": position " << k + 1 << " past the " << n << " columns was written";
    }
  }
  std::vector<double> wide_b(static_cast<std::size_t>(ld) * ld + ld, poison);
  set.jacobian_b(ld, x.data(), wide_b.data());
  for (std::size_t k = 0; k < wide_b.size(); ++k) {
    // Three zones, with n = 7 and ld = 9: positions 0 to 62 repeat the wide matrix of interface A,
    // 63 to 80 are the two extra columns, cleared to 0, and 81 to 89 must still be poison.
    const double expected = k < static_cast<std::size_t>(n) * ld    ? wide[k]
                            : k < static_cast<std::size_t>(ld) * ld ? 0.0
                                                                    : poison;
    if (!same_bits(wide_b[k], expected)) {
      return ::testing::AssertionFailure() << "interface B told n = " << ld << ": position " << k + 1
                                           << " is " << wide_b[k] << ", expected " << expected;
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult solve_functions_agree_bitwise(const equation_set& set,
                                                         const solve_functions& solve,
                                                         std::span<const double> x) {
  const equation_set& s = solve.functions;
  for (const bool b : {false, true}) {
    const char* interface = b ? "interface B: " : "interface A: ";
    // Called once per interface; all calls below run on without another refresh, so whatever the
    // solve functions keep from one call reaches the next.
    solve.refresh();
    if (!same_bits(jacobian_of(s, b, x), jacobian_of(set, b, x))) {
      return ::testing::AssertionFailure() << interface << "the first Jacobian differs";
    }
    if (!same_bits(residual_of(s, b, x), residual_of(set, b, x))) {
      return ::testing::AssertionFailure() << interface << "the residual after the Jacobian differs";
    }
    for (std::size_t k = 0; k < x.size(); ++k) {
      std::vector<double> other(x.begin(), x.end());
      // The added 1e-3 moves an entry that is 0, which scaling alone would leave unchanged.
      other[k] = 1.01 * other[k] + 1e-3;
      // From the second k on, this also checks the return to x after calls at a different point.
      if (!same_bits(residual_of(s, b, x), residual_of(set, b, x)) ||
          !same_bits(jacobian_of(s, b, x), jacobian_of(set, b, x))) {
        return ::testing::AssertionFailure() << interface << "the residual or Jacobian at x differs";
      }
      // The Jacobian comes first here, directly after calls at x, so values kept from x would be
      // caught before a residual at the new point could replace them.
      if (!same_bits(jacobian_of(s, b, other), jacobian_of(set, b, other)) ||
          !same_bits(residual_of(s, b, other), residual_of(set, b, other))) {
        return ::testing::AssertionFailure()
               << interface << "after x, x(" << k + 1 << ") changed: the Jacobian or the residual differs";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace permalith::testing
