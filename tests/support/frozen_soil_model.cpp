// The shared frozen-soil point in the model's units, and the records of the equation sets.
#include "support/frozen_soil_model.h"

#include <algorithm>

#include "host/step_driver.h"
#include "support/frozen_soil.h"

namespace permalith::testing {

model::stress_update_input frozen_soil_stress_update_input() {
  const auto props = frozen_soil_props();
  const auto vars = frozen_soil_point();
  // Zeroed first, so the strain and suction increments stay 0 unless a caller sets them.
  model::stress_update_input in{};
  set_stress_update_parameters(props.data(), in);
  in.suction = vars[point_var::suction];
  in.ice_weight = 1.0 - vars[point_var::liquid_fraction];
  in.temperature = vars[point_var::temperature];
  // Tension-positive to compression-positive: the host's -100 kPa becomes 100.
  for (int i = 0; i < 6; ++i) in.stress_start[i] = -vars[point_var::stress_start + i];
  in.P_star_Y0_start = -props[prop::P_star_Y0_at_Y_Ref];
  in.S_seg_start = props[prop::S_seg];
  in.void_ratio = props[prop::e_0];
  return in;
}

// The unit is ten times the atmospheric pressure of the parameter set, so 1013.25 kPa gives 1.
double in_stress_unit(double kPa) {
  const double P_at = -frozen_soil_props()[prop::P_at];
  return kPa / P_at / 10.0;
}

model_point frozen_soil_model_point(double suction_kPa, double suction_increment_kPa,
                                    double liquid_fraction) {
  model_point pt{};
  pt.in = frozen_soil_stress_update_input();
  pt.in.suction = suction_kPa;
  pt.in.suction_increment = suction_increment_kPa;
  pt.in.ice_weight = 1.0 - liquid_fraction;
  // Must follow the replacements above, because q is computed from in; changing pt.in afterwards
  // leaves q out of date.
  pt.q = model::quantities_of_step(pt.in);
  return pt;
}

// Works on a copy of the input with the new strain increment and recomputes the quantities from
// it, so the point and its own q stay as they were.
std::array<double, 6> elastic_trial(const model_point& point, const std::array<double, 6>& strain_increment) {
  model::stress_update_input in = point.in;
  std::copy(strain_increment.begin(), strain_increment.end(), in.strain_increment);
  const model::step_quantities q = model::quantities_of_step(in);
  std::array<double, 6> trial;
  std::copy(std::begin(q.elastic_trial), std::end(q.elastic_trial), trial.begin());
  return trial;
}

void fill_yield_block(const model_point& point, const std::array<double, 6>& trial_stress,
                      double suction_increment_in_use) {
  // The trial stress is passed on unconverted, so it must already be in stress_unit, as
  // elastic_trial returns it. The suction increment is the caller's, which may differ from the one
  // in point.in.
  model::fill_yield_block(point.in, point.q, trial_stress.data(), suction_increment_in_use, point.q.P);
}

void fill_seg_block(const model_point& point) { model::fill_seg_block(point.in, point.q, point.q.S); }

void fill_coupled_block(const model_point& point, const std::array<double, 6>& trial_stress) {
  // Takes both P and S from the point's quantities, the same values that the yield and seg fills
  // use singly.
  model::fill_coupled_block(point.in, point.q, trial_stress.data(), point.q.P, point.q.S);
}

}  // namespace permalith::testing
