// The initial-state solve: p0_target from the stress, then kappa_eff and P_star_Y0 by the
// finite-difference Newton solver, whose two unknowns it keeps on the stack.
#include "model/initial_state_solve.h"

#include <optional>

#include "model/elasticity.h"
#include "numerics/newton.h"

namespace permalith::model {

constinit init_record init_block{};

void init_residual(const double* x, double* f, const std::int32_t&) noexcept {
  using namespace init_set;
  const init_record& b = init_block;
  f[compressibility_equation] =
      x[kappa_eff] - effective_compressibility(b.e_0, b.kappa_0, b.K_f, b.ice_weight, x[P_star_Y0]);
  const double lambda = lambda_of_suction(b.suction, b.lambda_0, b.r, b.beta);
  // p0(s) = pc (P_star_Y0 / pc)^a turned round: P_star_Y0 = pc (p0 / pc)^(1 / a).
  const double exponent = (lambda - x[kappa_eff]) / (b.lambda_0 - x[kappa_eff]);
  f[size_equation] = x[P_star_Y0] - yield_surface_size_of_exponent(b.p_star_c, b.p0_target, exponent);
}

void initial_state_solve(const double* stress, const double& ice_weight, const double& K_f, const double& e_0,
                         const double& kappa_0, const double& m, const double& beta, const double& r,
                         const double& M, const double& lambda_0, const double& k_t, const double& suction,
                         const double& p_star_c, double& P_star_Y0) {
  const double p0_target = target_size(stress, ice_weight, m, M, k_t, suction);
  init_block = {ice_weight, K_f, e_0, kappa_0, beta, r, lambda_0, p_star_c, p0_target, suction};
  // The start: P_star_Y0 = p0_target, the solution at zero suction, with its kappa_eff.
  double x0[init_set::size];
  x0[init_set::kappa_eff] = effective_compressibility(e_0, kappa_0, K_f, ice_weight, p0_target);
  x0[init_set::P_star_Y0] = p0_target;
  double x[init_set::size];
  numerics::newton_solve_fd_b(init_residual, numerics::vector_view{x, init_set::size}, std::nullopt,
                              numerics::const_vector_view{x0, init_set::size});
  P_star_Y0 = x[init_set::P_star_Y0];
}

}  // namespace permalith::model
