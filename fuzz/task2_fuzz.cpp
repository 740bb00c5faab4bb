// Task 2 on arbitrary host values: no value may crash the task or make it write outside the host's
// arrays, and a failed step must leave the outputs as passed.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/step_driver.h"
#include "support/frozen_soil.h"

namespace {

struct host_values {
  std::array<double, 30> Props;
  std::array<double, 32> point_vars;
  std::array<double, 4> state_start;
  std::array<double, 6> strain_increment;
};

}  // namespace

// The input's bytes overwrite, from the start, the parameters, the point's values, its state variables
// and the strain increment of the frozen-soil point, so that short inputs stay near a plausible point.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace permalith;
  host_values v{testing::frozen_soil_props(), testing::frozen_soil_point(), {-200.0, 50.0, 0.8, 555.0}, {}};
  std::memcpy(&v, data, size < sizeof v ? size : sizeof v);
  constexpr double unwritten = -9999.25;
  std::array<double, 6> stress_end;
  std::array<double, 4> state_end;
  stress_end.fill(unwritten);
  state_end.fill(unwritten);
  std::int32_t yield_mode = -1;
  std::int32_t abort_code = 0;
  step_driver_task(v.Props.data(), v.point_vars.data(), v.state_start.data(), v.strain_increment.data(),
                   stress_end.data(), state_end.data(), yield_mode, abort_code);
  const bool known_code =
      abort_code == 0 || abort_code == 11 || abort_code == 13 || abort_code == 14 || abort_code == 15;
  if (!known_code || yield_mode < 0 || yield_mode > 3) std::abort();
  if (abort_code != 0) {
    for (const double x : stress_end) {
      if (x != unwritten) std::abort();
    }
    for (const double x : state_end) {
      if (x != unwritten) std::abort();
    }
  }
  return 0;
}
