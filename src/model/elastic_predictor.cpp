// The elastic predictor: the quantities of the step, the suction-corrected trial, and the choice of the
// mechanisms, branch by branch, from the yield surface of P_star_Y0_start.
#include "model/elastic_predictor.h"

#include "model/elasticity.h"
#include "model/equation_set_terms.h"
#include "model/stress_unit.h"
#include "model/yield_surface.h"

namespace permalith::model {

namespace {

using set_terms::D_times;

// (1, 1, 1, 0, 0, 0): the unit strain in the three normal directions.
constexpr double delta[6] = {1.0, 1.0, 1.0, 0.0, 0.0, 0.0};
// Below this mean stress the suction-corrected trial is not trusted and the start stress stands in.
constexpr double mean_stress_floor = 1e-10;

// Branch A: the suction below the threshold, or not rising. Branch B: at or above it and rising.
bool in_branch_A(const step_quantities& q) noexcept { return q.s < q.S || q.ds <= 0.0; }

// F on the step's yield surface, which tests both trials.
struct trial_surface {
  const stress_update_input& in;
  const step_quantities& q;

  double F(const double* stress) const noexcept {
    return yield_function_of_size(stress, q.surface.p0, q.surface.C, q.s, in.k_t, in.M);
  }
};

// Branch A: an elastic step, or the yield surface, returned from the suction-corrected trial when the
// elastic trial lies inside or on the surface and from the elastic trial otherwise.
void choose_in_branch_A(const trial_surface& surface, const step_quantities& q, mechanism_selection& sel,
                        std::int32_t& yield_mode) noexcept {
  if (surface.F(sel.suction_trial) < 0.0) {
    yield_mode = yield_modes::elastic;
    sel.active_set = equation_set::none;
    return;
  }
  yield_mode = yield_modes::yield_surface;
  sel.active_set = equation_set::yield_set;
  if (surface.F(q.elastic_trial) <= 0.0) {
    copy_stress(sel.suction_trial, sel.trial_stress);
    sel.suction_increment_in_use = 0.0;
  } else {
    copy_stress(q.elastic_trial, sel.trial_stress);
    sel.suction_increment_in_use = q.ds;
  }
}

// Branch B: the suction threshold, or both mechanisms where the elastic trial lies on or outside the
// yield surface too; either returned from the elastic trial.
void choose_in_branch_B(const trial_surface& surface, const step_quantities& q, mechanism_selection& sel,
                        std::int32_t& yield_mode) noexcept {
  if (surface.F(sel.suction_trial) < 0.0) {
    yield_mode = yield_modes::suction_threshold;
    sel.active_set = equation_set::seg_set;
  } else {
    yield_mode = yield_modes::both;
    if (surface.F(q.elastic_trial) < 0.0) {
      yield_mode = yield_modes::suction_threshold;
      sel.active_set = equation_set::seg_set;
    } else {
      sel.active_set = equation_set::coupled_set;
    }
  }
  copy_stress(q.elastic_trial, sel.trial_stress);
  sel.suction_increment_in_use = q.ds;
}

}  // namespace

step_quantities quantities_of_step(const stress_update_input& in) noexcept {
  step_quantities q;
  q.U = 10.0 * in.P_at;
  q.s = in_stress_unit(in.suction, in.P_at);
  q.ds = in_stress_unit(in.suction_increment, in.P_at);
  q.S = in_stress_unit(in.S_seg_start, in.P_at);
  q.P = in_stress_unit(in.P_star_Y0_start, in.P_at);
  q.pc = in_stress_unit(in.p_star_c, in.P_at);
  q.G0 = in_stress_unit(in.G_0, in.P_at);
  for (int i = 0; i < 6; ++i) q.sigma0[i] = in_stress_unit(in.stress_start[i], in.P_at);
  q.E_f = ice_youngs_modulus_in_stress_unit(in.E_fRef, in.E_fIncr, in.temperature, in.T_Ref, in.P_at);
  q.beta = (in.beta * 10.0) * in.P_at;
  q.w = in.ice_weight;
  q.e = in.void_ratio;
  // The skeleton's share grows with P_star_Y0_start, the ice's with the ice weight.
  q.G = shear_modulus_of_mix(q.G0, q.E_f, in.nu_f, q.w);
  q.K = bulk_modulus_of_mix(q.e, in.kappa_0, q.P, q.E_f, in.nu_f, q.w);
  q.kappa_eff = kappa_eff_of_mix(q.e, q.P, q.K);
  isotropic_stiffness(q.G, q.K, q.D);
  q.kappa_s_liquid = in.kappa_s * (1.0 - q.w);
  q.Q = q.kappa_s_liquid / (3.0 * (one_atm + q.s) * (1.0 + q.e));
  for (int i = 0; i < 6; ++i) q.elastic_trial[i] = q.sigma0[i] + D_times(q.D, i, in.strain_increment);
  const double lambda = lambda_of_suction(q.s, in.lambda_0, in.r, q.beta);
  q.surface.a = size_exponent(in.lambda_0, q.kappa_eff, lambda);
  q.surface.P = q.P;
  q.surface.p0 = yield_surface_size_of_exponent(q.pc, q.P, q.surface.a);
  q.surface.C = ice_factor(q.w, in.m);
  return q;
}

void suction_corrected_trial(const stress_update_input& in, const step_quantities& q,
                             double* trial) noexcept {
  double Q_delta[6];
  for (int j = 0; j < 6; ++j) Q_delta[j] = q.Q * delta[j];
  if (in_branch_A(q)) {
    // The elastic suction strain Q * ds in each normal direction comes out of the strain.
    for (int i = 0; i < 6; ++i) trial[i] = q.elastic_trial[i] - D_times(q.D, i, Q_delta) * q.ds;
  } else {
    // The plastic suction strain of the threshold mechanism goes in, the elastic one comes out.
    const double R = (1.0 - q.w) * (q.kappa_s_liquid + in.lambda_s);
    for (int i = 0; i < 6; ++i) {
      trial[i] = q.elastic_trial[i] +
                 D_times(q.D, i, delta) * q.ds * R / (3.0 * (1.0 + q.e) * (one_atm + q.s)) -
                 D_times(q.D, i, Q_delta) * q.ds;
    }
  }
  if (mean_stress(trial) < mean_stress_floor) copy_stress(q.sigma0, trial);
}

mechanism_selection select_mechanism(const stress_update_input& in, const step_quantities& q,
                                     std::int32_t& yield_mode) noexcept {
  mechanism_selection sel{};
  suction_corrected_trial(in, q, sel.suction_trial);
  const trial_surface surface{in, q};
  if (in_branch_A(q)) {
    choose_in_branch_A(surface, q, sel, yield_mode);
  } else {
    choose_in_branch_B(surface, q, sel, yield_mode);
  }
  return sel;
}

void stress_from_start(const step_quantities& q, const double* strain, double* stress) noexcept {
  for (int i = 0; i < 6; ++i) stress[i] = q.sigma0[i] + D_times(q.D, i, strain);
}

void strain_less_suction_strain(const stress_update_input& in, const step_quantities& q,
                                const double& suction_increment, double* strain) noexcept {
  const double Qds = q.Q * suction_increment;
  for (int j = 0; j < 6; ++j) strain[j] = in.strain_increment[j] - Qds * delta[j];
}

void scale_to_host_units(stress_update_output& out, const double& U) noexcept {
  for (int i = 0; i < 6; ++i) out.stress_end[i] = out.stress_end[i] * U;
  out.P_star_Y0_end = out.P_star_Y0_end * U;
  out.S_seg_end = out.S_seg_end * U;
}

void elastic_result(const stress_update_input& in, const step_quantities& q,
                    stress_update_output& out) noexcept {
  double strain[6];
  strain_less_suction_strain(in, q, q.ds, strain);
  stress_from_start(q, strain, out.stress_end);
  out.P_star_Y0_end = q.P;
  out.S_seg_end = q.S;
  scale_to_host_units(out, q.U);
}

}  // namespace permalith::model
