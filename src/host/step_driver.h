// Task 2 of the task call: the stress and state variables of a point over one strain increment,
// with sub-stepping when the stress update fails.
#pragma once

#include <cstdint>

#include "model/stress_update.h"

namespace permalith {

// abort_code of task 2: none, a failure code of the stress update plus failure_offset when a step still
// fails past the sub-step limit, or internal_error.
namespace abort_codes {
inline constexpr std::int32_t failure_offset = 10;
enum value : std::int32_t {
  none = 0,
  internal_error = 10,  // something thrown inside; no failure is known to do it
  yield_set_unsolved = failure_offset + model::failure_codes::yield_set_unsolved,
  negative_multiplier = failure_offset + model::failure_codes::negative_multiplier,
  seg_set_unsolved = failure_offset + model::failure_codes::seg_set_unsolved,
  coupled_set_unsolved = failure_offset + model::failure_codes::coupled_set_unsolved,
};
}  // namespace abort_codes

// Integrates the point from the stress in point_vars and the state in state_start over
// strain_increment (host units and signs). On success writes stress_end and state_end and leaves
// abort_code none; past the sub-step limit leaves them as passed and sets abort_code to the failure
// code plus failure_offset. yield_mode is written by every stress update of the call. Should anything
// be thrown inside, the task ends with internal_error and the outputs unwritten.
void step_driver_task(const double* Props, const double* point_vars, const double* state_start,
                      const double* strain_increment, double* stress_end, double* state_end,
                      std::int32_t& yield_mode, std::int32_t& abort_code) noexcept;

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
