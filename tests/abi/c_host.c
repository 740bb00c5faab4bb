/* A host written in C99, so that permalith.h stays a valid C header. */
#include "c_host.h"

#include <string.h>

int32_t c_host_parameter_count(permalith_model_count_fn getparamcount) {
  /* The entry takes its arguments by address, so even the constant model number needs a variable. */
  const int32_t model = 1;
  int32_t count = 0;
  getparamcount(&model, &count);
  return count;
}

int32_t c_host_state_variable_count(permalith_user_mod_fn user_mod_entry, const int32_t* dir_chars,
                                    int32_t dir_len) {
  const int32_t task = 4;
  const int32_t water_modulus_flag = 0;
  const double y_coord = 0.0;
  double props[30];
  double point_vars[32];
  double relay_in = 0.0;
  double relay_out = 0.0;
  double state_start[4] = {0.0, 0.0, 0.0, 0.0};
  double strain_increment[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  double stiffness[36];
  double water_modulus = 0.0;
  double stress_end[6];
  double state_end[4];
  int32_t yield_mode = 0;
  int32_t n_state_vars = 0;
  int32_t attr[4] = {0, 0, 0, 0};
  int32_t abort_code = 0;
  /* Nine separate addresses for the arguments this call gives no value. The elements stay
     uninitialised, as do stiffness, stress_end and state_end, so none of them may be read before
     the callee has written it. */
  double unused[9];
  /* All-zero bytes are 0.0 in IEEE doubles, so the call sees zero parameters and point values. */
  memset(props, 0, sizeof props);
  memset(point_vars, 0, sizeof point_vars);
  user_mod_entry(&task, &unused[0], &water_modulus_flag, &unused[1], &unused[2], &unused[3], &unused[4],
                 &unused[5], &y_coord, &unused[6], &unused[7], &unused[8], props, point_vars, &relay_in,
                 state_start, strain_increment, stiffness, &water_modulus, stress_end, &relay_out, state_end,
                 &yield_mode, &n_state_vars, &attr[0], &attr[1], &attr[2], &attr[3], dir_chars, &dir_len,
                 &abort_code);
  /* Both variables start at 0, so a callee that writes neither yields 0 here, while a non-zero
     abort code of either sign yields -1. */
  return abort_code == 0 ? n_state_vars : -1;
}
