// Positions of the fields of the host's arrays Props, point_vars and state_vars. Indices are 0-based;
// the host's 1-based numbers are these plus one.
#pragma once

namespace permalith {

namespace prop {
enum index : int {
  Model_ID,
  T_Ref,
  E_fRef,
  E_fIncr,
  nu_f,
  G_0,
  kappa_0,
  p_star_c,
  lambda_0,
  gamma,
  k_t,
  M,
  lambda_s,
  kappa_s,
  r,
  beta,
  lambda_r,
  p_r,
  alpha,
  T_0Ref,
  P_0Ref,
  m,
  P_star_Y0_at_Y_Ref,
  Y_Ref,
  Delta_P_star_Y0,
  e_0,
  S_seg,
  P_at,
  K_W,
  count  // 29 parameters
};
// Props holds one value more than there are parameters, 30 in all, and the log header writes them all.
inline constexpr int array_length = count + 1;
inline constexpr int logged_count = array_length;
}  // namespace prop

namespace point_var {
enum index : int {
  stress_start = 0,  // six entries, 0 to 5
  liquid_fraction = 9,
  liquid_fraction_start = 10,
  temperature = 17,
  temperature_start = 18,
  suction = 30,
  suction_start = 31,
};
// point_vars holds 32 values, of which the task call reads only those named here.
inline constexpr int array_length = 32;
}  // namespace point_var

namespace state_var {
enum index : int {
  P_star_Y0,
  S_seg,
  e_0,
  Flag,
  count  // 4 state variables
};
}  // namespace state_var

}  // namespace permalith
