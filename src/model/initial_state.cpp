// The initial state of a point: the change into stress_unit, the depth value of P_star_Y0, the
// yield test at the initial stress and, where it fails, the initial-state solve.
#include "model/initial_state.h"

#include <cmath>

#include "model/elasticity.h"
#include "model/initial_state_solve.h"
#include "model/stress_unit.h"
#include "model/yield_surface.h"

namespace permalith::model {

namespace {

constexpr double raise_margin = 1.01;

// The larger value; the second one where either is NaN.
double larger_or_second(const double& a, const double& b) noexcept { return a > b ? a : b; }

}  // namespace

initial_state_values initial_state(const initial_state_input& in) {
  // The values in stress_unit U = 10 P_at; every division by U is a division by P_at followed by
  // one by 10.
  const double Pa = in.P_at;
  const double s = in_stress_unit(in.suction, Pa);
  double sigma0[6];
  for (int i = 0; i < 6; ++i) sigma0[i] = in_stress_unit(in.stress[i], Pa);
  const double w = 1.0 - in.liquid_fraction;
  const double E_f = ice_youngs_modulus_in_stress_unit(in.E_fRef, in.E_fIncr, in.temperature, in.T_Ref, Pa);
  const double K_f = ice_bulk_modulus_split(E_f, in.nu_f);
  const double P_ref = in_stress_unit(in.P_star_Y0_at_Y_Ref, Pa);
  const double dP = in_stress_unit(in.Delta_P_star_Y0, Pa);
  const double pc = in_stress_unit(in.p_star_c, Pa);
  const double S0 = in_stress_unit(in.S_seg, Pa);
  const double e0 = in.e_0;
  const double beta = (in.beta * 10.0) * Pa;  // times stress_unit
  const double y = in.y_coord;
  const double Y_Ref = in.Y_Ref;

  // P grows with depth below the reference level and stays at P_ref above it. A point without a
  // level (a NaN coordinate or reference) is taken to lie at the reference level.
  const bool level_known = !(std::isnan(y) || std::isnan(Y_Ref));
  const double depth_formula = level_known ? P_ref + (Y_Ref - y) * dP : P_ref;
  const double P_d = Y_Ref > y ? depth_formula : P_ref;

  // kappa_eff at P_d: the skeleton's ((1 + e0) / kappa_0) P_d weighted by 1 - w and the ice's K_f
  // weighted by w, the mix of the initial-state solve.
  const double kappa_eff = effective_compressibility(e0, in.kappa_0, K_f, w, P_d);
  const double F =
      yield_function(sigma0, s, in.k_t, in.M, in.m, pc, P_d, in.lambda_0, kappa_eff, in.r, beta, w);

  double P = P_d;
  // At X = 0 no size of the yield surface changes F, so there is no value to solve for; a solve
  // that ends non-finite found none either. Both keep the depth value.
  if (F >= 0.0 && shifted_mean_stress(sigma0, in.k_t, s) != 0.0) {
    double P_s;
    initial_state_solve(sigma0, w, K_f, e0, in.kappa_0, in.m, beta, in.r, in.M, in.lambda_0, in.k_t, s, pc,
                        P_s);
    if (std::isfinite(P_s) || !std::isfinite(P_d)) P = raise_margin * larger_or_second(depth_formula, P_s);
  }

  return {.P_star_Y0 = P * (10.0 * Pa), .S_seg = larger_or_second(s, S0) * (10.0 * Pa)};
}

}  // namespace permalith::model
