// Task 1 on any parameters, point and state: it reads and writes nothing beyond the host's arrays and
// only the state variables, and a point not yet set up always gets e_0 = parameter 26 and Flag = 555.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/fields.h"
#include "host/flag.h"
#include "host/initial_state.h"
#include "support/frozen_soil.h"

namespace {

struct task_input {
  double Props[permalith::prop::array_length];
  double point_vars[permalith::point_var::array_length];
  double y_coord;
  double state_start[permalith::state_var::count];
};

struct guarded_state {
  double front[4];
  double state_start[permalith::state_var::count];
  double back[4];
};

}  // namespace

// The state values may come out infinite or NaN. The input starts from the shared frozen-soil point
// and overrides fields of it, so that every branch of the task is reached.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  task_input in;
  std::memset(&in, 0, sizeof in);
  const auto props = permalith::testing::frozen_soil_props();
  const auto point = permalith::testing::frozen_soil_point();
  std::memcpy(in.Props, props.data(), sizeof in.Props);
  std::memcpy(in.point_vars, point.data(), sizeof in.point_vars);
  // Each record of nine bytes: the position of a value among all the input's values, then its bytes.
  constexpr std::size_t values = sizeof in / sizeof(double);
  for (std::size_t at = 0; at + 9 <= size; at += 9) {
    std::memcpy(reinterpret_cast<double*>(&in) + data[at] % values, data + at + 1, sizeof(double));
  }
  const task_input before = in;

  guarded_state state;
  std::memset(&state, 0x5A, sizeof state);
  std::memcpy(state.state_start, in.state_start, sizeof in.state_start);
  const guarded_state state_before = state;

  permalith::initial_state_task(in.Props, in.point_vars, in.y_coord, state.state_start);

  if (std::memcmp(&before, &in, sizeof in) != 0) std::abort();
  if (std::memcmp(state.front, state_before.front, sizeof state.front) != 0) std::abort();
  if (std::memcmp(state.back, state_before.back, sizeof state.back) != 0) std::abort();
  const double flag = in.state_start[permalith::state_var::Flag];
  if (permalith::flag_integer_part(flag) == 555) {
    if (std::memcmp(state.state_start, in.state_start, sizeof in.state_start) != 0) std::abort();
  } else {
    if (state.state_start[permalith::state_var::Flag] != 555.0) std::abort();
    if (std::memcmp(&state.state_start[permalith::state_var::e_0], &in.Props[permalith::prop::e_0],
                    sizeof(double)) != 0) {
      std::abort();
    }
  }
  return 0;
}
