// The model's yield function, flow direction and equation-set residuals written again for the
// tests, one named quantity per line in the order of the model's equations, sharing no code with it.
#pragma once

#include <array>

#include "model/coupled_set.h"
#include "model/seg_set.h"
#include "model/yield_set.h"

namespace permalith::testing::reference {

// The arguments of F and n but the stress and P_star_Y0, in stress_unit; beta times stress_unit.
struct surface_arguments {
  double suction, k_t, M, m, gamma, p_star_c, lambda_0, kappa_eff, r, beta, ice_weight;
};

double yield_function(const double* stress, const double& P_star_Y0, const surface_arguments& a);
std::array<double, 6> flow_direction(const double* stress, const double& P_star_Y0,
                                     const surface_arguments& a);

// R(1..8), R(1..2) and R(1..10) of the three sets at x for the record b.
std::array<double, 8> yield_residual(const model::yield_record& b, const double* x);
std::array<double, 2> seg_residual(const model::seg_record& b, const double* x);
std::array<double, 10> coupled_residual(const model::coupled_record& b, const double* x);

}  // namespace permalith::testing::reference
