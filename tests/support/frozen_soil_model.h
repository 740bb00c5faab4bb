// The shared frozen-soil parameter set and point in the model's convention, with the elastic moduli
// of the step, and the records of the three equation sets filled from it as the stress update fills them.
#pragma once

#include <array>

#include "model/return_mapping.h"
#include "model/yield_surface.h"

namespace permalith::testing {

// The step as task 2 hands it to the stress update (host units), and its quantities in stress_unit.
struct model_point {
  model::stress_update_input in;
  model::step_quantities q;
};

// The shared point as task 2 hands it to the stress update for a step without increments:
// compression-positive, host units, p_star_c and P_at negated; P_star_Y0 and S_seg from the
// parameters at the reference level, the void ratio e_0.
model::stress_update_input frozen_soil_stress_update_input();

// A host stress (kPa, compression-positive) in stress_unit.
double in_stress_unit(double kPa);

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

// A strain increment that carries the point well outside its yield surface, and a stress off the
// trial stress with all six components, for iterates of the yield and coupled sets.
inline constexpr std::array<double, 6> loading_strain{1e-3, 0.0, 0.0, 2e-4, 0.0, 0.0};
inline constexpr std::array<double, 6> iterate_stress{0.62, 0.39, 0.27, 0.032, -0.011, 0.018};

// Makes D(i, j) differ from D(j, i) and couples the normal and shear components.
inline void make_stiffness_asymmetric(double* stiffness) {
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) stiffness[6 * i + j] += 10.0 * (i + 1) + (j + 1) * (j + 1);
  }
}

// F and n at the stress x(1..6) and P_star_Y0 x(7), with the other arguments from a set's record.
template <class Record>
double yield_function_of_record(const Record& b, const double* x) {
  return model::yield_function(x, b.suction, b.k_t, b.M, b.m, b.p_star_c, x[6], b.lambda_0, b.kappa_eff, b.r,
                               b.beta, b.ice_weight);
}

template <class Record>
std::array<double, 6> flow_direction_of_record(const Record& b, const double* x) {
  std::array<double, 6> n;
  model::flow_direction(x, b.suction, b.k_t, b.M, b.p_star_c, x[6], b.lambda_0, b.gamma, b.kappa_eff, b.r,
                        b.beta, b.ice_weight, n.data());
  return n;
}

}  // namespace permalith::testing
