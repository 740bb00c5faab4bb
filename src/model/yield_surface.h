// The yield function F and the flow direction n, and the arithmetic that they share with the residuals
// of the yield and coupled sets. Stresses compression-positive, in stress_unit; beta times stress_unit.
#pragma once

#include <cmath>

#include "numerics/elementary.h"

namespace permalith::model {

// F at a stress: negative inside the elastic region, zero on the yield surface.
double yield_function(const double* stress, const double& suction, const double& k_t, const double& M,
                      const double& m, const double& p_star_c, const double& P_star_Y0,
                      const double& lambda_0, const double& kappa_eff, const double& r, const double& beta,
                      const double& ice_weight) noexcept;

// n(1..6) into direction: the gradient of the plastic potential, whose whole mean-stress term is
// weighted by (1 - ice_weight)^gamma.
void flow_direction(const double* stress, const double& suction, const double& k_t, const double& M,
                    const double& p_star_c, const double& P_star_Y0, const double& lambda_0,
                    const double& gamma, const double& kappa_eff, const double& r, const double& beta,
                    const double& ice_weight, double* direction) noexcept;

// lambda(s): the plastic compressibility, lambda_0 at zero suction, falling towards r * lambda_0.
inline double lambda_of_suction(const double& suction, const double& lambda_0, const double& r,
                                const double& beta) noexcept {
  const double e = numerics::exp(-(beta * suction));
  return lambda_0 * ((1.0 - r) * e + r);
}

// The exponent a of the yield-surface size p0(s) = p_star_c * (P_star_Y0 / p_star_c)^a.
inline double size_exponent(const double& lambda_0, const double& kappa_eff, const double& lambda) noexcept {
  return (lambda_0 - kappa_eff) / (lambda - kappa_eff);
}

// p0(s) for an exponent a already known.
inline double yield_surface_size_of_exponent(const double& p_star_c, const double& P_star_Y0,
                                             const double& a) noexcept {
  return p_star_c * numerics::pow(P_star_Y0 / p_star_c, a);
}

// p0(s): where the yield surface meets the mean-stress axis on the compression side without ice.
inline double yield_surface_size(const double& suction, const double& p_star_c, const double& P_star_Y0,
                                 const double& lambda_0, const double& kappa_eff, const double& r,
                                 const double& beta) noexcept {
  const double lambda = lambda_of_suction(suction, lambda_0, r, beta);
  return yield_surface_size_of_exponent(p_star_c, P_star_Y0, size_exponent(lambda_0, kappa_eff, lambda));
}

// h: the growth of ln P_star_Y0 per unit plastic volumetric strain, over the range lambda_0 - kappa_0
// of the ice-free skeleton's plastic compressibility.
inline double hardening_factor(const double& void_ratio, const double& lambda_0,
                               const double& kappa_0) noexcept {
  return (void_ratio + 1.0) / (lambda_0 - kappa_0);
}

// p, divided by 3 rather than multiplied by 1/3.
inline double mean_stress(const double* stress) noexcept {
  return ((stress[0] + stress[1]) + stress[2]) / 3.0;
}

// q squared: half the squared differences of the normal components plus 1.5 times the squared shears.
inline double deviatoric_stress_squared(const double* stress) noexcept {
  const double d12 = stress[0] - stress[1];
  const double d13 = stress[0] - stress[2];
  const double d23 = stress[1] - stress[2];
  const double shear = (stress[3] * stress[3] + stress[4] * stress[4]) + stress[5] * stress[5];
  return 0.5 * (3.0 * shear + ((d12 * d12 + d13 * d13) + d23 * d23));
}

// C = (1 - w)^m in F, A = (1 - w)^gamma in the plastic potential.
inline double ice_factor(const double& ice_weight, const double& exponent) noexcept {
  return numerics::pow(1.0 - ice_weight, exponent);
}

// F for a yield-surface size p0 and an ice factor C already known.
inline double yield_function_of_size(const double* stress, const double& p0, const double& C,
                                     const double& suction, const double& k_t, const double& M) noexcept {
  const double q2 = deviatoric_stress_squared(stress);
  const double p = mean_stress(stress);
  const double ps = k_t * suction;
  return q2 / (M * M) + (p + ps) * ((C * (p + ps) - ps) - p0);
}

// n for a yield-surface size p0 and an ice factor A already known; p0 is held fixed, as it depends
// on P_star_Y0 and the suction, not on the stress.
inline void flow_direction_of_size(const double* stress, const double& p0, const double& A,
                                   const double& suction, const double& k_t, const double& M,
                                   double* direction) noexcept {
  const double p = mean_stress(stress);
  const double v = ((p - (p0 - k_t * suction) * 0.5) * (2.0 / 3.0)) * A;
  direction[0] = ((2.0 * stress[0] - stress[1]) - stress[2]) / (M * M) + v;
  direction[1] = ((2.0 * stress[1] - stress[0]) - stress[2]) / (M * M) + v;
  direction[2] = ((2.0 * stress[2] - stress[0]) - stress[1]) / (M * M) + v;
  direction[3] = (3.0 / (M * M)) * stress[3];
  direction[4] = (3.0 / (M * M)) * stress[4];
  direction[5] = (3.0 / (M * M)) * stress[5];
}

}  // namespace permalith::model
