// The shared frozen-soil point in the model's units, and the records of the equation sets.
#include "support/frozen_soil_model.h"

#include <algorithm>

#include "host/step_driver.h"
#include "model/coupled_set.h"
#include "model/seg_set.h"
#include "model/yield_set.h"
#include "support/frozen_soil.h"

namespace permalith::testing {

model::stress_update_input frozen_soil_stress_update_input() {
  const auto props = frozen_soil_props();
  const auto vars = frozen_soil_point();
  model::stress_update_input in{};
  set_stress_update_parameters(props.data(), in);
  in.suction = vars[point_var::suction];
  in.ice_weight = 1.0 - vars[point_var::liquid_fraction];
  in.temperature = vars[point_var::temperature];
  for (int i = 0; i < 6; ++i) in.stress_start[i] = -vars[point_var::stress_start + i];
  in.P_star_Y0_start = -props[prop::P_star_Y0_at_Y_Ref];
  in.S_seg_start = props[prop::S_seg];
  in.void_ratio = props[prop::e_0];
  return in;
}

double in_stress_unit(double kPa) {
  const double P_at = -frozen_soil_props()[prop::P_at];
  return kPa / P_at / 10.0;
}

model_point frozen_soil_model_point(double suction_kPa, double suction_increment_kPa,
                                    double liquid_fraction) {
  const auto props = frozen_soil_props();
  const auto vars = frozen_soil_point();
  model_point pt{};
  const double P_at = -props[prop::P_at];
  const double U = 10.0 * P_at;
  pt.stress_unit = U;
  pt.suction = in_stress_unit(suction_kPa);
  pt.suction_increment = in_stress_unit(suction_increment_kPa);
  pt.S_seg_start = in_stress_unit(props[prop::S_seg]);
  pt.P_star_Y0_start = in_stress_unit(-props[prop::P_star_Y0_at_Y_Ref]);
  pt.p_star_c = in_stress_unit(-props[prop::p_star_c]);
  pt.ice_weight = 1.0 - liquid_fraction;
  pt.void_ratio = props[prop::e_0];
  for (int i = 0; i < 6; ++i) pt.stress_start[i] = in_stress_unit(-vars[point_var::stress_start + i]);

  const double w = pt.ice_weight;
  const double e = pt.void_ratio;
  const double nu_f = props[prop::nu_f];
  const double E_f =
      in_stress_unit(props[prop::E_fRef]) -
      (vars[point_var::temperature] - props[prop::T_Ref]) * in_stress_unit(props[prop::E_fIncr]);
  const double G = in_stress_unit(props[prop::G_0]) * (1.0 - w) + (0.5 * E_f / (1.0 + nu_f)) * w;
  const double K = ((1.0 + e) / props[prop::kappa_0]) * pt.P_star_Y0_start * (1.0 - w) +
                   (E_f / 3.0 / (1.0 - 2.0 * nu_f)) * w;
  pt.kappa_eff = pt.P_star_Y0_start * ((1.0 + e) / K);
  pt.kappa_s_liquid = props[prop::kappa_s] * (1.0 - w);
  pt.stiffness.fill(0.0);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) pt.stiffness[6 * i + j] = i == j ? (4.0 / 3.0) * G + K : K - (2.0 / 3.0) * G;
    pt.stiffness[6 * (i + 3) + (i + 3)] = G;
  }

  pt.k_t = props[prop::k_t];
  pt.M = props[prop::M];
  pt.lambda_0 = props[prop::lambda_0];
  pt.gamma = props[prop::gamma];
  pt.lambda_s = props[prop::lambda_s];
  pt.r = props[prop::r];
  pt.beta = (props[prop::beta] * 10.0) * P_at;
  pt.kappa_0 = props[prop::kappa_0];
  pt.m = props[prop::m];
  return pt;
}

std::array<double, 6> elastic_trial(const model_point& point, const std::array<double, 6>& strain_increment) {
  std::array<double, 6> trial = point.stress_start;
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) trial[i] += point.stiffness[6 * i + j] * strain_increment[j];
  }
  return trial;
}

namespace {

// The fields that the yield and coupled records share, under the same names.
template <class Record>
void fill_surface_fields(Record& b, const model_point& point, const std::array<double, 6>& trial_stress) {
  std::copy(trial_stress.begin(), trial_stress.end(), b.trial_stress);
  std::copy(point.stiffness.begin(), point.stiffness.end(), b.stiffness);
  b.suction = point.suction;
  b.kappa_s_liquid = point.kappa_s_liquid;
  b.void_ratio = point.void_ratio;
  b.one_atm = 0.1;
  b.k_t = point.k_t;
  b.M = point.M;
  b.p_star_c = point.p_star_c;
  b.P_star_Y0_start = point.P_star_Y0_start;
  b.lambda_0 = point.lambda_0;
  b.gamma = point.gamma;
  b.kappa_eff = point.kappa_eff;
  b.r = point.r;
  b.beta = point.beta;
  b.ice_weight = point.ice_weight;
  b.kappa_0 = point.kappa_0;
  b.m = point.m;
}

}  // namespace

void fill_yield_block(const model_point& point, const std::array<double, 6>& trial_stress,
                      double suction_increment_in_use) {
  fill_surface_fields(model::yield_block, point, trial_stress);
  model::yield_block.suction_increment = suction_increment_in_use;
}

void fill_seg_block(const model_point& point) {
  model::seg_block = {point.suction,  point.kappa_s_liquid, point.void_ratio, 0.1,
                      point.lambda_s, point.S_seg_start,    point.ice_weight};
}

void fill_coupled_block(const model_point& point, const std::array<double, 6>& trial_stress) {
  fill_surface_fields(model::coupled_block, point, trial_stress);
  model::coupled_block.suction_increment = point.suction_increment;
  model::coupled_block.S_seg_start = point.S_seg_start;
  model::coupled_block.lambda_s = point.lambda_s;
}

}  // namespace permalith::testing
