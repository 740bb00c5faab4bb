// Task 2 of the task call: the stress and state variables of a point over one strain increment,
// with sub-stepping when the stress update fails.
#pragma once

#include <cstdint>

namespace permalith {

// Integrates the point from the stress in point_vars and the state in state_start over
// strain_increment (host units and signs). On success writes stress_end and state_end and leaves
// abort_code 0; past the sub-step limit leaves them as passed and sets abort_code. yield_mode is
// written by every stress update of the call.
void step_driver_task(const double* Props, const double* point_vars, const double* state_start,
                      const double* strain_increment, double* stress_end, double* state_end,
                      std::int32_t& yield_mode, std::int32_t& abort_code);

}  // namespace permalith
