// Calls of the stress update with poisoned outputs and records.
#include "support/stress_update_calls.h"

#include <cstring>

#include "model/coupled_set.h"
#include "model/seg_set.h"
#include "model/yield_set.h"
#include "model/yield_surface.h"
#include "support/frozen_soil_model.h"

namespace permalith::testing {

namespace {

constexpr unsigned char poison = 0xA5;

bool untouched(const double& field) {
  unsigned char bytes[sizeof field];
  std::memcpy(bytes, &field, sizeof field);
  for (const unsigned char b : bytes) {
    if (b != poison) return false;
  }
  return true;
}

}  // namespace

model::stress_update_input frozen_soil_step(double suction, double suction_increment, double axial_strain) {
  model::stress_update_input in = frozen_soil_stress_update_input();
  in.suction = suction;
  in.suction_increment = suction_increment;
  in.strain_increment[0] = axial_strain;
  return in;
}

model::stress_update_input loose_soil_step(double suction, double suction_increment, double axial_strain) {
  model::stress_update_input in = frozen_soil_step(suction, suction_increment, axial_strain);
  for (int i = 0; i < 3; ++i) in.stress_start[i] = 50.0;
  in.P_star_Y0_start = 100.0;
  return in;
}

outcome run(const model::stress_update_input& in, std::int32_t failure_code) {
  std::memset(&model::yield_block, poison, sizeof model::yield_block);
  std::memset(&model::seg_block, poison, sizeof model::seg_block);
  std::memset(&model::coupled_block, poison, sizeof model::coupled_block);
  model::substep_limit = limit_left_before;
  outcome o;
  o.out.P_star_Y0_end = left_by_caller;
  o.out.S_seg_end = left_by_caller;
  for (double& v : o.out.stress_end) v = left_by_caller;
  o.yield_mode = -1;
  o.failure_code = failure_code;
  model::stress_update(in, o.out, o.yield_mode, o.failure_code);
  o.substep_limit = model::substep_limit;
  o.blocks = {.yield = !untouched(model::yield_block.suction),
              .seg = !untouched(model::seg_block.suction),
              .coupled = !untouched(model::coupled_block.suction)};
  return o;
}

bool same_stress(const double* a, const double* b) { return std::memcmp(a, b, 6 * sizeof(double)) == 0; }

double F_of_step(const model::stress_update_input& in, const model::step_quantities& q, const double* stress,
                 double P_star_Y0) {
  return model::yield_function(stress, q.s, in.k_t, in.M, in.m, q.pc, P_star_Y0, in.lambda_0, q.kappa_eff,
                               in.r, q.beta, q.w);
}

}  // namespace permalith::testing
