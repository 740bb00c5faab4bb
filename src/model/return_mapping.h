// The return mapping of a stress update: passes on the active equation sets from the predictor's trial,
// each solve judged by whether it settled and by its acceptance ratio.
#pragma once

#include <cstdint>

#include "model/elastic_predictor.h"
#include "model/stress_update.h"
#include "numerics/newton.h"

namespace permalith::model {

// Every field of an equation set's record for a solve of the step, as a pass of the return mapping
// fills it: from trial_stress, with P_star_Y0_start P and S_seg_start S of the pass. The yield set
// takes the suction increment whose suction strain trial_stress does not yet hold; the coupled set,
// only ever the first pass, the step's own.
void fill_yield_block(const stress_update_input& in, const step_quantities& q, const double* trial_stress,
                      const double& suction_increment, const double& P) noexcept;
void fill_seg_block(const stress_update_input& in, const step_quantities& q, const double& S) noexcept;
void fill_coupled_block(const stress_update_input& in, const step_quantities& q, const double* trial_stress,
                        const double& P, const double& S) noexcept;

// A solve settled when Newton's stop test ended it, or when it ran out of iterations with its last
// residual within stagnation_allowance times the tolerance: stuck at round-off next to its root. NaN
// residuals never settle. Only a settled solve goes on to the acceptance test.
inline constexpr double stagnation_allowance = 1000.0;
bool solve_settled(const numerics::solve_report& report) noexcept;

// The acceptance test of a solve: the Euclidean norm of the residual, given as its sum of squares,
// divided by that of the solution x(1..n), at most 0.01 and not NaN. A solution of norm 0 fails.
bool solution_accepted(const double& residual_sum_of_squares, const double* x, std::int32_t n) noexcept;

// Passes on the active set of the selection, each starting from the current trial stress written into
// out.stress_end. They move only from both mechanisms to the suction threshold and from the suction
// threshold to the yield surface, with one retry of the yield surface after a negative plastic
// multiplier. On success out holds the results in host units; on a failure failure_code and
// substep_limit are set and out holds scratch. yield_mode is written at each hand-over.
void return_mapping(const stress_update_input& in, const step_quantities& q, const mechanism_selection& sel,
                    stress_update_output& out, std::int32_t& yield_mode, std::int32_t& failure_code);

}  // namespace permalith::model
