// Task 1 of the task call: the state variables of a point before its first step.
#pragma once

#include "model/initial_state.h"

namespace permalith {

// The host's values of task 1 in the model's convention: the stress negated into compression-positive,
// the parameters that the host gives negative negated, host units kept.
model::initial_state_input initial_state_input_from_host(const double* Props, const double* point_vars,
                                                         const double& y_coord) noexcept;

// Sets up P_star_Y0, S_seg, e_0 and Flag of the point in state_start (host units and signs) from
// the parameters, the point's stress, liquid fraction, temperature and suction, and its vertical
// coordinate. A point whose Flag already reads 555 is left as it is.
void initial_state_task(const double* Props, const double* point_vars, const double& y_coord,
                        double* state_start);

}  // namespace permalith
