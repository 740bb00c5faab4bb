// Task 2 on arbitrary host values: no value may crash the task or make it write outside the host's
// arrays, a failed step must leave the outputs as passed, and a success from plausible values must be
// finite throughout.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "plausible_step.h"
#include "support/frozen_soil.h"

// The input's bytes overwrite, from the start, the parameters, the point's values, its state variables
// and the strain increment of the frozen-soil point, so that short inputs stay near a plausible point.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace permalith;
  fuzzing::host_values v{
      testing::frozen_soil_props(), testing::frozen_soil_point(), {-200.0, 50.0, 0.8, 555.0}, {}};
  std::memcpy(&v, data, size < sizeof v ? size : sizeof v);
  const fuzzing::task_2_result r = fuzzing::run_task_2(v);
  if (fuzzing::plausible(v)) fuzzing::check_plausible_success(r);
  return 0;
}
