// One plausible frozen-soil parameter set and point, in host units (kPa, m, degrees Celsius) and
// host signs (tension positive; the parameters marked negative are given negative).
#pragma once

#include <array>

#include "host/fields.h"

namespace permalith::testing {

// The host's arrays, sized as the task call reads them.
using props_array = std::array<double, prop::array_length>;
using point_vars_array = std::array<double, point_var::array_length>;
using state_vars_array = std::array<double, state_var::count>;

// Props(1) to Props(30); the thirtieth value is only written to the log.
inline props_array frozen_soil_props() {
  props_array p{};
  p[prop::Model_ID] = 15211522.0;
  p[prop::T_Ref] = 0.0;
  p[prop::E_fRef] = 1.0e6;
  p[prop::E_fIncr] = 2.0e4;
  p[prop::nu_f] = 0.3;
  p[prop::G_0] = 5000.0;
  p[prop::kappa_0] = 0.02;
  p[prop::p_star_c] = -100.0;
  p[prop::lambda_0] = 0.15;
  p[prop::gamma] = 1.0;
  p[prop::k_t] = 0.1;
  p[prop::M] = 1.2;
  p[prop::lambda_s] = 0.08;
  p[prop::kappa_s] = 0.005;
  p[prop::r] = 0.75;
  p[prop::beta] = 0.0005;
  p[prop::lambda_r] = 0.0;
  p[prop::p_r] = 0.0;
  p[prop::alpha] = 0.0;
  p[prop::T_0Ref] = 273.16;
  p[prop::P_0Ref] = -395000.0;
  p[prop::m] = 1.5;
  p[prop::P_star_Y0_at_Y_Ref] = -200.0;
  p[prop::Y_Ref] = 0.0;
  p[prop::Delta_P_star_Y0] = -10.0;
  p[prop::e_0] = 0.8;
  p[prop::S_seg] = 50.0;
  p[prop::P_at] = -101.325;
  p[prop::K_W] = 2.2e6;
  p[prop::logged_count - 1] = 0.0;
  return p;
}

// The host's per-point vector: an isotropic compression of 100 kPa at -5 degrees, 40 % liquid
// water and a suction of 20 kPa, unchanged over the step.
inline point_vars_array frozen_soil_point() {
  point_vars_array v{};
  for (int i = 0; i < 3; ++i) v[point_var::stress_start + i] = -100.0;
  v[point_var::liquid_fraction] = 0.4;
  v[point_var::liquid_fraction_start] = 0.4;
  v[point_var::temperature] = -5.0;
  v[point_var::temperature_start] = -5.0;
  v[point_var::suction] = 20.0;
  v[point_var::suction_start] = 20.0;
  return v;
}

}  // namespace permalith::testing
