// Compares an analytic Jacobian with central differences of its own residual at a point, entry by
// entry, and names every entry that disagrees by its 1-based row and column with both values.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <vector>

#include "numerics/newton.h"

namespace permalith::testing {

struct jacobian_check_options {
  // An entry agrees when |analytic - numeric| <= absolute_tolerance + relative_tolerance * max(|analytic|,
  // |numeric|); a NaN on either side never agrees.
  double relative_tolerance = 1e-6;
  double absolute_tolerance = 1e-8;
  // The step of x(j) is relative_step * max(|x(j)|, scale(j)): about the cube root of the machine
  // epsilon, which balances the truncation error of a central difference against rounding.
  double relative_step = 6e-6;
  // The typical size of each variable, for those that may stand at or near 0; empty means 1 for each.
  std::vector<double> scale;
};

struct jacobian_mismatch {
  int row;  // 1-based
  int column;
  double analytic;
  double numeric;
};

// The rows x x.size() central-difference Jacobian of residual at x, column-major.
std::vector<double> central_difference_jacobian(
    const std::function<void(const double* x, double* f)>& residual, int rows, std::span<const double> x,
    const jacobian_check_options& options = {});

// The entries of the analytic Jacobian (leading dimension n) that disagree with central differences.
std::vector<jacobian_mismatch> jacobian_mismatches(numerics::residual_fn residual,
                                                   numerics::jacobian_fn jacobian, std::span<const double> x,
                                                   const jacobian_check_options& options = {});
std::vector<jacobian_mismatch> jacobian_mismatches(numerics::residual_fn_b residual,
                                                   numerics::jacobian_fn_b jacobian,
                                                   std::span<const double> x,
                                                   const jacobian_check_options& options = {});

// The same as a gtest assertion whose message lists every mismatch.
::testing::AssertionResult jacobian_matches(numerics::residual_fn residual, numerics::jacobian_fn jacobian,
                                            std::span<const double> x,
                                            const jacobian_check_options& options = {});
::testing::AssertionResult jacobian_matches(numerics::residual_fn_b residual,
                                            numerics::jacobian_fn_b jacobian, std::span<const double> x,
                                            const jacobian_check_options& options = {});

}  // namespace permalith::testing
