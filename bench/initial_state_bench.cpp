// Time per task 1 call on the frozen-soil point: a stress inside the yield surface of the depth
// value (the yield test alone) and one outside it (the yield test and the initial-state solve).
#include <benchmark/benchmark.h>

#include <array>

#include "host/fields.h"
#include "host/initial_state.h"
#include "support/frozen_soil.h"

namespace {

void set_up_point(benchmark::State& state, double compression_kPa) {
  const auto props = permalith::testing::frozen_soil_props();
  auto point = permalith::testing::frozen_soil_point();
  for (int i = 0; i < 3; ++i) point[permalith::point_var::stress_start + i] = -compression_kPa;
  permalith::testing::state_vars_array state_vars{};
  for (auto _ : state) {
    state_vars[permalith::state_var::Flag] = 0.0;
    permalith::initial_state_task(props.data(), point.data(), -2.0, state_vars.data());
    benchmark::DoNotOptimize(state_vars);
    benchmark::ClobberMemory();
  }
}

BENCHMARK_CAPTURE(set_up_point, inside, 100.0)->Name("task_1/inside");
BENCHMARK_CAPTURE(set_up_point, outside, 1000.0)->Name("task_1/outside");

}  // namespace
