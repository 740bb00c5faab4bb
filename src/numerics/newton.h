// Newton's method with a full step for small nonlinear systems F(x) = 0, analytic or forward-difference
// Jacobian, two calling interfaces. The solvers report nothing: the caller judges the last iterate.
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

// Entry points: n absent means the number of entries of x; x0 absent means a start vector of zeros.
void newton_solve(residual_fn residual, jacobian_fn jacobian, vector_view x,
                  std::optional<std::int32_t> n = std::nullopt,
                  std::optional<const_vector_view> x0 = std::nullopt);
void newton_solve_b(residual_fn_b residual, jacobian_fn_b jacobian, vector_view x,
                    std::optional<std::int32_t> n = std::nullopt,
                    std::optional<const_vector_view> x0 = std::nullopt, double* residual_ssq = nullptr);
void newton_solve_fd(residual_fn residual, vector_view x, std::optional<std::int32_t> n = std::nullopt,
                     std::optional<const_vector_view> x0 = std::nullopt);
void newton_solve_fd_b(residual_fn_b residual, vector_view x, std::optional<std::int32_t> n = std::nullopt,
                       std::optional<const_vector_view> x0 = std::nullopt);

// Cores on plain arrays of n adjacent entries, every argument required.
void newton_core(residual_fn residual, jacobian_fn jacobian, double* x, const std::int32_t& n,
                 const double* x0);
void newton_core_b(residual_fn_b residual, jacobian_fn_b jacobian, double* x, const std::int32_t& n,
                   const double* x0, double& residual_ssq);
void newton_core_fd(residual_fn residual, double* x, const std::int32_t& n, const double* x0);
void newton_core_fd_b(residual_fn_b residual, double* x, const std::int32_t& n, const double* x0);

}  // namespace permalith::numerics
