// Central-difference check of analytic Jacobians in either calling interface.
#include "support/jacobian_check.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace permalith::testing {
namespace {

// Keeps the step from vanishing with x(j). Without a scale, x(j) = 0 gives 1 and so a default step
// of 6e-6, while x(j) = -200 gives 200 and a step of 1.2e-3. A scale list shorter than x falls
// back to 1 for the variables it does not reach.
double step_scale(std::span<const double> x, std::size_t j, const jacobian_check_options& options) {
  const double typical = j < options.scale.size() ? options.scale[j] : 1.0;
  return std::max(std::abs(x[j]), typical);
}

// The absolute part decides near 0, where a purely relative bound would reject rounding noise:
// with the defaults 0 and 5e-9 agree. For larger entries the relative part takes over, so 2.0 and
// 2.000001 agree under a bound of about 2e-6.
bool agrees(double analytic, double numeric, const jacobian_check_options& options) {
  const double bound = options.absolute_tolerance +
                       options.relative_tolerance * std::max(std::abs(analytic), std::abs(numeric));
  // Written as <= so that a NaN difference makes the test false; the negation of > would let it
  // through.
  return std::abs(analytic - numeric) <= bound;
}

std::vector<jacobian_mismatch> compare(const std::vector<double>& analytic,
                                       const std::vector<double>& numeric, int n,
                                       const jacobian_check_options& options) {
  std::vector<jacobian_mismatch> mismatches;
  for (int column = 0; column < n; ++column) {
    for (int row = 0; row < n; ++row) {
      // Both matrices are column-major with leading dimension n. For n = 8, column 2 and row 1,
      // counted from 0, give k = 17, reported as J(2,3). Mismatches therefore come out column by
      // column.
      const std::size_t k = static_cast<std::size_t>(column) * n + row;
      if (!agrees(analytic[k], numeric[k], options)) {
        mismatches.push_back({row + 1, column + 1, analytic[k], numeric[k]});
      }
    }
  }
  return mismatches;
}

::testing::AssertionResult describe(const std::vector<jacobian_mismatch>& mismatches) {
  if (mismatches.empty()) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << mismatches.size() << " Jacobian entries disagree with central differences:";
  for (const jacobian_mismatch& m : mismatches) {
    // Two numbers of 17 significant digits, two indices and the fixed text stay under 100
    // characters, so no line is cut. Seventeen digits also tell any two different doubles apart.
    char line[128];
    std::snprintf(line, sizeof line, "\n  J(%d,%d): analytic %.17g, numeric %.17g", m.row, m.column,
                  m.analytic, m.numeric);
    failure << line;
  }
  return failure;
}

}  // namespace

// Calls the residual twice per variable, so a set of 8 costs 16 evaluations. The number of rows
// need not equal the number of variables.
std::vector<double> central_difference_jacobian(
    const std::function<void(const double* x, double* f)>& residual, int rows, std::span<const double> x,
    const jacobian_check_options& options) {
  const std::size_t n = x.size();
  std::vector<double> J(static_cast<std::size_t>(rows) * n);
  std::vector<double> shifted(x.begin(), x.end());
  // Both buffers are reused for every column, so the residual must write all its rows on each
  // call; a skipped row would keep the value from the column before.
  std::vector<double> f_plus(rows), f_minus(rows);
  for (std::size_t j = 0; j < n; ++j) {
    const double step = options.relative_step * step_scale(x, j, options);
    shifted[j] = x[j] + step;
    const double x_plus = shifted[j];
    residual(shifted.data(), f_plus.data());
    shifted[j] = x[j] - step;
    const double x_minus = shifted[j];
    residual(shifted.data(), f_minus.data());
    // Restored from x itself, since adding the step back could round to a neighbouring value and
    // shift the point for the remaining columns.
    shifted[j] = x[j];
    // The steps actually taken, as rounded into x, keep the quotient exact to the last bits.
    const double width = x_plus - x_minus;
    for (int i = 0; i < rows; ++i) J[j * rows + i] = (f_plus[i] - f_minus[i]) / width;
  }
  return J;
}

std::vector<jacobian_mismatch> jacobian_mismatches(numerics::residual_fn residual,
                                                   numerics::jacobian_fn jacobian, std::span<const double> x,
                                                   const jacobian_check_options& options) {
  const std::int32_t n = static_cast<std::int32_t>(x.size());
  // The buffer starts at 0, so a derivative that the Jacobian leaves out reads as 0 and shows up
  // wherever the numeric value is not negligible.
  std::vector<double> analytic(static_cast<std::size_t>(n) * n);
  jacobian(n, x.data(), analytic.data(), n);
  // The calls pass only the size, x and the output, so any other data the equations use must be in
  // place beforehand and stay unchanged through all evaluations.
  const auto numeric =
      central_difference_jacobian([&](const double* at, double* f) { residual(n, at, f); }, n, x, options);
  return compare(analytic, numeric, n, options);
}

std::vector<jacobian_mismatch> jacobian_mismatches(numerics::residual_fn_b residual,
                                                   numerics::jacobian_fn_b jacobian,
                                                   std::span<const double> x,
                                                   const jacobian_check_options& options) {
  const std::int32_t n = static_cast<std::int32_t>(x.size());
  std::vector<double> analytic(static_cast<std::size_t>(n) * n);
  jacobian(n, x.data(), analytic.data());
  // Interface B takes the count last and its Jacobian has no leading dimension; the lambda adapts
  // the argument order so that both interfaces share one difference routine.
  const auto numeric =
      central_difference_jacobian([&](const double* at, double* f) { residual(at, f, n); }, n, x, options);
  return compare(analytic, numeric, n, options);
}

::testing::AssertionResult jacobian_matches(numerics::residual_fn residual, numerics::jacobian_fn jacobian,
                                            std::span<const double> x,
                                            const jacobian_check_options& options) {
  return describe(jacobian_mismatches(residual, jacobian, x, options));
}

::testing::AssertionResult jacobian_matches(numerics::residual_fn_b residual,
                                            numerics::jacobian_fn_b jacobian, std::span<const double> x,
                                            const jacobian_check_options& options) {
  return describe(jacobian_mismatches(residual, jacobian, x, options));
}

}  // namespace permalith::testing
