// Calls of the stress update as its tests make them: steps of the frozen-soil point, outputs and
// records poisoned before the call, and what the call left in them.
#pragma once

#include <cstdint>

#include "model/return_mapping.h"

namespace permalith::testing {

// The frozen-soil point (100 kPa isotropic, P_star_Y0 200 kPa, S_seg 50 kPa, suction 20 kPa, ice
// weight 0.6) with the suction at the end of the step, its increment and the first strain component
// changed (host units, compression-positive).
model::stress_update_input frozen_soil_step(double suction, double suction_increment,
                                            double axial_strain = 0.0);

// A looser point: 50 kPa isotropic with P_star_Y0 100 kPa.
model::stress_update_input loose_soil_step(double suction, double suction_increment, double axial_strain);

// The outputs start as a value that no step produces, and substep_limit as one that the stress update
// never writes.
inline constexpr double left_by_caller = -1234.5;
inline constexpr std::int32_t limit_left_before = -7;

// The records that a call wrote; they are filled beforehand with a pattern that no fill leaves.
struct blocks_written {
  bool yield;
  bool seg;
  bool coupled;

  bool operator==(const blocks_written&) const = default;
};

// What the caller finds after a call.
struct outcome {
  model::stress_update_output out;
  std::int32_t yield_mode;
  std::int32_t failure_code;
  std::int32_t substep_limit;
  blocks_written blocks;
};

// One call of the stress update with the given failure_code on entry.
outcome run(const model::stress_update_input& in, std::int32_t failure_code = model::failure_codes::success);

// The six components have the same bits.
bool same_stress(const double* a, const double* b);

// F at a stress in stress_unit with the step's own suction, kappa_eff, beta and ice weight.
double F_of_step(const model::stress_update_input& in, const model::step_quantities& q, const double* stress,
                 double P_star_Y0);

}  // namespace permalith::testing
