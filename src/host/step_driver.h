// Task 2 of the task call: the stress and state variables of a point over one strain increment,
// with sub-stepping when the stress update fails.
#pragma once

#include <cstdint>

#include "model/stress_update.h"

namespace permalith {

// Integrates the point from the stress in point_vars and the state in state_start over
// strain_increment (host units and signs). On success writes stress_end and state_end and leaves
// abort_code 0; past the sub-step limit leaves them as passed and sets abort_code to the failure
// code + 10 (11, 13, 14 or 15). yield_mode is written by every stress update of the call. Should
// anything be thrown inside, the task ends with abort_code 10 and the outputs unwritten.
void step_driver_task(const double* Props, const double* point_vars, const double* state_start,
                      const double* strain_increment, double* stress_end, double* state_end,
                      std::int32_t& yield_mode, std::int32_t& abort_code) noexcept;

// The abort code of a task 2 that could not go on for a reason other than a failed stress update.
inline constexpr std::int32_t abort_code_internal_error = 10;

// The material parameters of every stress update of a task, from Props; p_star_c and P_at, which
// the host gives negative, negated.
void set_stress_update_parameters(const double* Props, model::stress_update_input& in) noexcept;

// V(e, d): the void ratio after the compression-positive strain d, from the porosity.
double void_ratio_after(const double& e, const double* d) noexcept;

// The stress update that task 2 calls: model::stress_update in the library; a test may put another
// routine with the same arguments in its place.
using stress_update_fn = void (*)(const model::stress_update_input& in, model::stress_update_output& out,
                                  std::int32_t& yield_mode, std::int32_t& failure_code);
extern stress_update_fn stress_update_routine;

}  // namespace permalith
