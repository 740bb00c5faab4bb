// The yield function and the flow direction: one exp and two pow evaluations each, no state.
#include "model/yield_surface.h"

namespace permalith::model {

// Both functions first fold suction and hardening into one size p0 and the ice weight into one
// factor, then evaluate closed forms in the stress; they differ in the exponent of that factor, m
// for F and gamma for the flow.
double yield_function(const double* stress, const double& suction, const double& k_t, const double& M,
                      const double& m, const double& p_star_c, const double& P_star_Y0,
                      const double& lambda_0, const double& kappa_eff, const double& r, const double& beta,
                      const double& ice_weight) noexcept {
  // At zero suction the exponent is 1, so p0 equals P_star_Y0.
  const double p0 = yield_surface_size(suction, p_star_c, P_star_Y0, lambda_0, kappa_eff, r, beta);
  const double C = ice_factor(ice_weight, m);
  return yield_function_of_size(stress, p0, C, suction, k_t, M);
}

void flow_direction(const double* stress, const double& suction, const double& k_t, const double& M,
                    const double& p_star_c, const double& P_star_Y0, const double& lambda_0,
                    const double& gamma, const double& kappa_eff, const double& r, const double& beta,
                    const double& ice_weight, double* direction) noexcept {
  const double p0 = yield_surface_size(suction, p_star_c, P_star_Y0, lambda_0, kappa_eff, r, beta);
  // Without ice A is 1 and the direction equals the gradient of F; with ice the two generally
  // differ, even for gamma equal to m.
  const double A = ice_factor(ice_weight, gamma);
  flow_direction_of_size(stress, p0, A, suction, k_t, M, direction);
}

}  // namespace permalith::model
