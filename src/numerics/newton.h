// Newton's method with a full step for small nonlinear systems F(x) = 0, analytic or forward-difference
// Jacobian, two calling interfaces. The solvers signal no failure: the caller judges the last iterate,
// helped by an optional report of how the solve ended.
#pragma once

#include <cstdint>
#include <optional>

#include "numerics/vector_view.h"

namespace permalith::numerics {

// Interface A: residual(n, x, f) and jacobian(n, x, J, ldJ), J column-major.
using residual_fn = void (*)(const std::int32_t& n, const double* x, double* f);
using jacobian_fn = void (*)(const std::int32_t& n, const double* x, double* J, const std::int32_t& ldJ);

// Interface B: residual(x, f, n) and jacobian(n, x, J) with leading dimension n.
using residual_fn_b = void (*)(const double* x, double* f, const std::int32_t& n);
using jacobian_fn_b = void (*)(const std::int32_t& n, const double* x, double* J);

// How a solve ended, for a caller that judges the last iterate by more than its residual: whether the
// stop test ended it, and the L1 norm of the last residual beside the tolerance it was held to.
struct solve_report {
  bool stop_test_met;  // the L1 norm of a residual fell strictly below the tolerance
  double residual_l1;  // the L1 norm of the residual at the returned iterate
  double tolerance;    // L1 norm at the start vector * 1e-10 + 1e-15
  std::int32_t iterations;
  double residual_ssq;  // the sum of squares of that residual, as sum_of_squares gives it
};

// Entry points: n absent means the number of entries of x; x0 absent means a start vector of zeros.
// A report, when asked for, is written at the end of every solve.
void newton_solve(residual_fn residual, jacobian_fn jacobian, vector_view x,
                  std::optional<std::int32_t> n = std::nullopt,
                  std::optional<const_vector_view> x0 = std::nullopt, solve_report* report = nullptr);
void newton_solve_b(residual_fn_b residual, jacobian_fn_b jacobian, vector_view x,
                    std::optional<std::int32_t> n = std::nullopt,
                    std::optional<const_vector_view> x0 = std::nullopt, double* residual_ssq = nullptr,
                    solve_report* report = nullptr);
// The library itself never calls newton_solve_fd; a host or a test may.
void newton_solve_fd(residual_fn residual, vector_view x, std::optional<std::int32_t> n = std::nullopt,
                     std::optional<const_vector_view> x0 = std::nullopt, solve_report* report = nullptr);
void newton_solve_fd_b(residual_fn_b residual, vector_view x, std::optional<std::int32_t> n = std::nullopt,
                       std::optional<const_vector_view> x0 = std::nullopt, solve_report* report = nullptr);

// Cores on plain arrays of n adjacent entries, every argument required. The library itself calls none
// of them; a host or a test may.
void newton_core(residual_fn residual, jacobian_fn jacobian, double* x, const std::int32_t& n,
                 const double* x0);
void newton_core_b(residual_fn_b residual, jacobian_fn_b jacobian, double* x, const std::int32_t& n,
                   const double* x0, double& residual_ssq);
void newton_core_fd(residual_fn residual, double* x, const std::int32_t& n, const double* x0);
void newton_core_fd_b(residual_fn_b residual, double* x, const std::int32_t& n, const double* x0);

}  // namespace permalith::numerics
