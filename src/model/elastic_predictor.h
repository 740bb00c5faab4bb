// The elastic predictor of a stress update: the quantities of the step in stress_unit, the elastic and
// the suction-corrected trials, the choice of the active mechanisms, and the result of an elastic step.
#pragma once

#include <cstdint>

#include "model/solve_memo.h"
#include "model/stress_update.h"

namespace permalith::model {

// One atmosphere in stress_unit.
inline constexpr double one_atm = 0.1;

// The quantities of a step, stress-like ones in stress_unit, computed from the input on every call
// before the mechanisms are chosen.
struct step_quantities {
  double U;  // stress_unit = 10 * P_at
  double s;
  double ds;
  double S;
  double P;
  double pc;
  double G0;
  double sigma0[6];
  double E_f;
  double beta;  // beta * stress_unit
  double w;
  double e;
  double G;
  double K;
  double kappa_eff;
  double D[36];  // symmetric, so row by row and column-major alike
  double kappa_s_liquid;
  double Q;  // suction_strain_rate
  double elastic_trial[6];
  step_surface surface;  // P_star_Y0_start's, which tests the trials and goes on to the fills
};

step_quantities quantities_of_step(const stress_update_input& in) noexcept;

// The equation set that the return mapping solves, numbered as yield_mode; none for an elastic step.
enum class equation_set : std::int32_t {
  none = yield_modes::elastic,
  yield_set = yield_modes::yield_surface,
  seg_set = yield_modes::suction_threshold,
  coupled_set = yield_modes::both,
};

// What the choice hands to the return mapping.
struct mechanism_selection {
  equation_set active_set;
  double trial_stress[6];
  double suction_increment_in_use;  // ds, or 0 where trial_stress already holds the suction strain
  double suction_trial[6];          // after the mean-stress reset
};

// The elastic trial with the step's suction strain in it: below the threshold, or with the suction not
// rising, less the elastic suction strain; at or above it and rising, with the threshold mechanism's
// plastic strain in place of it. Where its mean stress falls below 1e-10 the start stress stands in.
void suction_corrected_trial(const stress_update_input& in, const step_quantities& q, double* trial) noexcept;

// Chooses between the elastic step and the three mechanisms from F at the suction-corrected and the
// elastic trial, writing yield_mode at each decision.
mechanism_selection select_mechanism(const stress_update_input& in, const step_quantities& q,
                                     std::int32_t& yield_mode) noexcept;

inline void copy_stress(const double* from, double* to) noexcept {
  for (int i = 0; i < 6; ++i) to[i] = from[i];
}

// sigma0 + D * strain, from the start stress of the step.
void stress_from_start(const step_quantities& q, const double* strain, double* stress) noexcept;

// The strain increment less the elastic suction strain Q * suction_increment in each normal direction.
void strain_less_suction_strain(const stress_update_input& in, const step_quantities& q,
                                const double& suction_increment, double* strain) noexcept;

// The stress, P_star_Y0 and S_seg of out from stress_unit into host units.
void scale_to_host_units(stress_update_output& out, const double& U) noexcept;

// The result of an elastic step in host units: the start stress with the elastic response to the
// strain less its suction strain, P_star_Y0 and S_seg as they started.
void elastic_result(const stress_update_input& in, const step_quantities& q,
                    stress_update_output& out) noexcept;

}  // namespace permalith::model
