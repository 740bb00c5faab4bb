// Task 1 of the task call: the host's values turned into the model's compression-positive
// convention, the model's initial state, and the four state variables written back.
#include "host/initial_state.h"

#include <cstdint>

#include "host/fields.h"
#include "host/flag.h"
#include "host/model_parameters.h"

namespace permalith {

namespace {

// A point is set up once: a Flag that already holds the marker ends the task, otherwise the host's
// values are converted, the model computes the initial state, and the results go back with the
// marker. Task 2 carries Flag on into the end state, so the point stays marked.
constexpr std::int32_t set_up_marker = 555;

}  // namespace

model::initial_state_input initial_state_input_from_host(const double* Props, const double* point_vars,
                                                         const double& y_coord) noexcept {
  model::initial_state_input in;
  for (int i = 0; i < 6; ++i) in.stress[i] = -point_vars[point_var::stress_start + i];
  in.suction = point_vars[point_var::suction];
  in.liquid_fraction = point_vars[point_var::liquid_fraction];
  in.temperature = point_vars[point_var::temperature];
  in.y_coord = y_coord;
  // This already negates p_star_c and P_at, so only the two P_star_Y0 parameters still need their
  // sign turned below.
  set_shared_parameters(Props, in);
  in.P_star_Y0_at_Y_Ref = -Props[prop::P_star_Y0_at_Y_Ref];
  in.Y_Ref = Props[prop::Y_Ref];
  in.Delta_P_star_Y0 = -Props[prop::Delta_P_star_Y0];
  in.e_0 = Props[prop::e_0];
  in.S_seg = Props[prop::S_seg];
  return in;
}

void initial_state_task(const double* Props, const double* point_vars, const double& y_coord,
                        double* state_start) {
  // Only the integer part counts: 555.9 is set up, while a NaN gives -2147483648 and is not.
  if (flag_integer_part(state_start[state_var::Flag]) == set_up_marker) return;

  const model::initial_state_values values =
      model::initial_state(initial_state_input_from_host(Props, point_vars, y_coord));

  // Negated back to the host's sign, which task 2 turns again on reading.
  state_start[state_var::P_star_Y0] = -values.P_star_Y0;
  state_start[state_var::S_seg] = values.S_seg;
  state_start[state_var::e_0] = Props[prop::e_0];
  state_start[state_var::Flag] = static_cast<double>(set_up_marker);
}

}  // namespace permalith
