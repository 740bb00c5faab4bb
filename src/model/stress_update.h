// The stress update of one step or sub-step: stress_unit, the mixed elasticity, the elastic trial, the
// selection of the active mechanisms and the implicit return mapping with its failure codes.
#pragma once

#include <cstdint>
#include <type_traits>

#include "numerics/newton.h"

namespace permalith::model {

// Arguments 1 to 26, in their order: the (sub)step and the material, compression-positive and in
// host units, the parameters that the host gives negative already negated. Only read.
struct stress_update_input {
  double strain_increment[6];
  double suction_increment;
  double suction;     // at the end of the (sub)step
  double ice_weight;  // 1 - liquid fraction at the end of the (sub)step
  double T_Ref;
  double temperature;  // at the end of the (sub)step
  double stress_start[6];
  double E_fRef;
  double E_fIncr;
  double nu_f;
  double G_0;
  double kappa_0;
  double p_star_c;
  double lambda_0;
  double gamma;
  double m;
  double beta;
  double r;
  double k_t;
  double M;
  double lambda_s;
  double P_at;
  double kappa_s;
  double P_star_Y0_start;
  double S_seg_start;
  double void_ratio;  // at the end of the (sub)step
};
static_assert(sizeof(stress_update_input) == 36 * sizeof(double));
static_assert(std::is_trivially_copyable_v<stress_update_input>);

// Arguments 27 to 29: results in host units, compression-positive, only when failure_code comes
// back 0; otherwise scratch of the return mapping.
struct stress_update_output {
  double P_star_Y0_end;
  double S_seg_end;
  double stress_end[6];
};
static_assert(std::is_trivially_copyable_v<stress_update_output>);

// yield_mode: the mechanisms that a decision of the stress update made active.
namespace yield_modes {
enum value : std::int32_t { elastic = 0, yield_surface = 1, suction_threshold = 2, both = 3 };
}  // namespace yield_modes

// failure_code: how a stress update ended.
namespace failure_codes {
enum value : std::int32_t {
  success = 0,
  yield_set_unsolved = 1,
  retry_marker = 2,  // only while the yield set is retried; a call never ends with it
  negative_multiplier = 3,
  seg_set_unsolved = 4,
  coupled_set_unsolved = 5,
};
}  // namespace failure_codes

// Writes yield_mode at every decision. failure_code must be success on entry; it comes back success,
// or the unsolved code of the yield, suction-threshold or coupled set when neither solver solves it,
// or negative_multiplier when the plastic multiplier of the yield set stays negative. A solve that did
// not settle counts as unsolved; so does a suction-threshold result that is not finite or whose
// P_star_Y0 collapsed to 0, and a yield-set step whose threshold update is not finite. Every failure
// sets substep_limit. No heap allocation.
void stress_update(const stress_update_input& in, stress_update_output& out, std::int32_t& yield_mode,
                   std::int32_t& failure_code);

// The number of sub-steps past which the step driver gives up: 1000, or 5000 after a negative
// multiplier. Written only on failure.
extern std::int32_t substep_limit;

inline constexpr std::int32_t substep_limit_after_failure = 1000;
inline constexpr std::int32_t substep_limit_after_negative_multiplier = 5000;

// The quantities of a step, stress-like ones in stress_unit, computed from the arguments on every
// call before the mechanisms are selected.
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
};

step_quantities quantities_of_step(const stress_update_input& in) noexcept;

// Every field of an equation set's record for a solve of the step, as a pass of the return mapping
// fills it: from trial_stress, with P_star_Y0_start P and S_seg_start S of the pass. The yield set
// takes the suction increment whose suction strain trial_stress does not yet hold; the coupled set,
// only ever the first pass, the step's own.
void fill_yield_block(const stress_update_input& in, const step_quantities& q, const double* trial_stress,
                      const double& suction_increment, const double& P) noexcept;
void fill_seg_block(const stress_update_input& in, const step_quantities& q, const double& S) noexcept;
void fill_coupled_block(const stress_update_input& in, const step_quantities& q, const double* trial_stress,
                        const double& P, const double& S) noexcept;

// The equation set that the return mapping solves, numbered as yield_mode; none for an elastic step.
enum class equation_set : std::int32_t {
  none = yield_modes::elastic,
  yield_set = yield_modes::yield_surface,
  seg_set = yield_modes::suction_threshold,
  coupled_set = yield_modes::both,
};

// What the selection hands to the return mapping.
struct mechanism_selection {
  equation_set active_set;
  double trial_stress[6];
  double suction_increment_in_use;  // ds, or 0 where trial_stress already holds the suction strain
  double suction_trial[6];          // after the mean-stress reset
};

// Chooses between the elastic step and the three mechanisms, writing yield_mode at each decision.
mechanism_selection select_mechanism(const stress_update_input& in, const step_quantities& q,
                                     std::int32_t& yield_mode) noexcept;

// A solve settled when Newton's stop test ended it, or when it ran out of iterations with its last
// residual within stagnation_allowance times the tolerance: stuck at round-off next to its root. NaN
// residuals never settle. Only a settled solve goes on to the acceptance test.
inline constexpr double stagnation_allowance = 1000.0;
bool solve_settled(const numerics::solve_report& report) noexcept;

// The acceptance test of a solve: the Euclidean norm of the residual, given as its sum of squares,
// divided by that of the solution x(1..n), at most 0.01 and not NaN. A solution of norm 0 fails.
bool solution_accepted(const double& residual_sum_of_squares, const double* x, std::int32_t n) noexcept;

}  // namespace permalith::model
