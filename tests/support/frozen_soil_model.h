// The shared frozen-soil parameter set and point turned into the model's convention (compression
// positive, stress-like values divided by stress_unit = 10 * (-P_at), beta multiplied by it), with
// the elastic moduli of the ice and skeleton mix, and the records of the three equation sets
// filled from it as the stress update fills them.
#pragma once

#include <array>

namespace permalith::testing {

struct model_point {
  double stress_unit;
  double suction;
  double suction_increment;
  double S_seg_start;
  double P_star_Y0_start;
  double p_star_c;
  double ice_weight;
  double void_ratio;
  double kappa_eff;
  double kappa_s_liquid;
  std::array<double, 36> stiffness;  // isotropic, so row and column order coincide
  std::array<double, 6> stress_start;
  double k_t, M, lambda_0, gamma, lambda_s, r, beta, kappa_0, m;
};

// The shared point with its suction, suction increment and liquid fraction replaced (host units,
// kPa); the threshold S_seg starts at the parameter's 50 kPa.
model_point frozen_soil_model_point(double suction_kPa = 20.0, double suction_increment_kPa = 0.0,
                                    double liquid_fraction = 0.4);

// sigma0 + D * strain_increment, the strain increment compression-positive.
std::array<double, 6> elastic_trial(const model_point& point, const std::array<double, 6>& strain_increment);

// Every field of the set's record, from the point and the trial stress.
void fill_yield_block(const model_point& point, const std::array<double, 6>& trial_stress,
                      double suction_increment_in_use);
void fill_seg_block(const model_point& point);
void fill_coupled_block(const model_point& point, const std::array<double, 6>& trial_stress);

}  // namespace permalith::testing
