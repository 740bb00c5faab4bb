// The initial state of a point in the model: P_star_Y0 from the depth below Y_Ref, raised to the
// value whose yield surface passes through the initial stress where that stress lies on or outside.
#pragma once

#include <type_traits>

namespace permalith::model {

// Task 1's values in host units, compression-positive, the parameters that the host gives negative
// (p_star_c, P_star_Y0_at_Y_Ref, Delta_P_star_Y0, P_at) already negated. Only read.
struct initial_state_input {
  double stress[6];
  double suction;
  double liquid_fraction;
  double temperature;
  double y_coord;
  double T_Ref;
  double E_fRef;
  double E_fIncr;
  double nu_f;
  double kappa_0;
  double p_star_c;
  double lambda_0;
  double k_t;
  double M;
  double r;
  double beta;
  double m;
  double P_star_Y0_at_Y_Ref;
  double Y_Ref;
  double Delta_P_star_Y0;
  double e_0;
  double S_seg;
  double P_at;
};
static_assert(sizeof(initial_state_input) == 28 * sizeof(double));
static_assert(std::is_trivially_copyable_v<initial_state_input>);

// P_star_Y0 (positive) and S_seg of the point, in host units.
struct initial_state_values {
  double P_star_Y0;
  double S_seg;
};

// P_star_Y0 is the depth value, or 1.01 times the larger of the depth formula and the solved value
// where the stress lies on or outside the yield surface of the depth value; S_seg is the larger of
// the suction and the parameter S_seg. No heap allocation.
initial_state_values initial_state(const initial_state_input& in);

}  // namespace permalith::model
