// Task 1 of the task call: the initial state of a point. P_star_Y0 comes from the depth below Y_Ref,
// raised to the value whose yield surface passes through the initial stress where that stress lies
// on or outside the yield surface of the depth value.
#include "host/initial_state.h"

#include <cmath>

#include "host/fields.h"
#include "host/flag.h"
#include "model/initial_state_solve.h"
#include "model/yield_surface.h"

namespace permalith {

namespace {

constexpr std::int32_t set_up_marker = 555;
constexpr double raise_margin = 1.01;

// The larger value; the second one where either is NaN.
double larger_or_second(const double& a, const double& b) noexcept { return a > b ? a : b; }

}  // namespace

void initial_state_task(const double* Props, const double* point_vars, const double& y_coord,
                        double* state_start) {
  if (flag_integer_part(state_start[state_var::Flag]) == set_up_marker) return;

  // The values of the task in stress_unit U = 10 Pa, compression-positive; every division by U is
  // a division by Pa followed by one by 10.
  const double Pa = -Props[prop::P_at];
  const double s = point_vars[point_var::suction] / Pa / 10.0;
  double sigma0[6];
  for (int i = 0; i < 6; ++i) sigma0[i] = -point_vars[point_var::stress_start + i] / Pa / 10.0;
  const double w = 1.0 - point_vars[point_var::liquid_fraction];
  const double E_f =
      Props[prop::E_fRef] / Pa / 10.0 -
      (point_vars[point_var::temperature] - Props[prop::T_Ref]) * (Props[prop::E_fIncr] / Pa / 10.0);
  const double nu_f = Props[prop::nu_f];
  const double K_f = E_f / 3.0 / ((1.0 - nu_f) - nu_f);
  const double P_ref = -Props[prop::P_star_Y0_at_Y_Ref] / Pa / 10.0;
  const double dP = -Props[prop::Delta_P_star_Y0] / Pa / 10.0;
  const double pc = -Props[prop::p_star_c] / Pa / 10.0;
  const double S0 = Props[prop::S_seg] / Pa / 10.0;
  const double e0 = Props[prop::e_0];
  const double beta = (Props[prop::beta] * 10.0) * Pa;  // times stress_unit
  const double kappa_0 = Props[prop::kappa_0];
  const double lambda_0 = Props[prop::lambda_0];
  const double k_t = Props[prop::k_t];
  const double M = Props[prop::M];
  const double r = Props[prop::r];
  const double m = Props[prop::m];
  const double y = y_coord;
  const double Y_Ref = Props[prop::Y_Ref];

  // P grows with depth below the reference level and stays at P_ref above it. A point without a
  // level (a NaN coordinate or reference) is taken to lie at the reference level.
  const bool level_known = !(std::isnan(y) || std::isnan(Y_Ref));
  const double depth_formula = level_known ? P_ref + (Y_Ref - y) * dP : P_ref;
  const double P_d = Y_Ref > y ? depth_formula : P_ref;

  // kappa_eff at P_d: the skeleton's ((1 + e0) / kappa_0) P_d weighted by 1 - w and the ice's K_f
  // weighted by w, the mix of the initial-state solve.
  const double kappa_eff = model::effective_compressibility(e0, kappa_0, K_f, w, P_d);
  const double F = model::yield_function(sigma0, s, k_t, M, m, pc, P_d, lambda_0, kappa_eff, r, beta, w);

  double P = P_d;
  // At X = 0 no size of the yield surface changes F, so there is no value to solve for; a solve
  // that ends non-finite found none either. Both keep the depth value.
  if (F >= 0.0 && model::shifted_mean_stress(sigma0, k_t, s) != 0.0) {
    double P_s;
    model::initial_state_solve(sigma0, w, K_f, e0, kappa_0, m, beta, r, M, lambda_0, k_t, s, pc, P_s);
    if (std::isfinite(P_s) || !std::isfinite(P_d)) P = raise_margin * larger_or_second(depth_formula, P_s);
  }

  state_start[state_var::P_star_Y0] = -(P * (10.0 * Pa));
  state_start[state_var::S_seg] = larger_or_second(s, S0) * (10.0 * Pa);
  state_start[state_var::e_0] = e0;
  state_start[state_var::Flag] = static_cast<double>(set_up_marker);
}

}  // namespace permalith
