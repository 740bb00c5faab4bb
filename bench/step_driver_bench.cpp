// Time per task-2 call on each path of the stress update (elastic, yield set, seg set, coupled
// set, five sub-steps, abort), beside one std::exp and one std::pow measured in the same run.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>

#include "host/fields.h"
#include "host/step_driver.h"
#include "support/frozen_soil.h"

namespace {

using namespace permalith;

// The host's arrays of one task-2 call on the frozen-soil point after task 1.
struct host_call {
  testing::props_array Props = testing::frozen_soil_props();
  testing::point_vars_array point_vars = testing::frozen_soil_point();
  testing::state_vars_array state_start{-200.0, 50.0, 0.8, 555.0};
  std::array<double, 6> strain_increment{};
  std::array<double, 6> stress_end{};
  testing::state_vars_array state_end{};
  std::int32_t yield_mode = -1;
  std::int32_t abort_code = 0;

  void run() {
    abort_code = 0;
    step_driver_task(Props.data(), point_vars.data(), state_start.data(), strain_increment.data(),
                     stress_end.data(), state_end.data(), yield_mode, abort_code);
  }
};

void suction_rise(host_call& h) {
  h.point_vars[point_var::suction_start] = 45.0;
  h.point_vars[point_var::suction] = 55.0;
}

// The real stress update, with the call for the whole step made to fail, so that the step runs in
// five real sub-steps.
bool whole_step_call = true;
void failing_whole_step(const model::stress_update_input& in, model::stress_update_output& out,
                        std::int32_t& yield_mode, std::int32_t& failure_code) {
  model::stress_update(in, out, yield_mode, failure_code);
  if (whole_step_call) {
    whole_step_call = false;
    failure_code = 1;
    model::substep_limit = 1000;
  }
}

void run_task_2(benchmark::State& state, host_call h, std::int32_t yield_mode, std::int32_t abort_code,
                bool fail_whole_step) {
  const stress_update_fn saved = stress_update_routine;
  if (fail_whole_step) stress_update_routine = failing_whole_step;
  for (auto _ : state) {
    whole_step_call = true;
    h.run();
    benchmark::DoNotOptimize(h.stress_end);
    benchmark::ClobberMemory();
  }
  stress_update_routine = saved;
  if (h.yield_mode != yield_mode || h.abort_code != abort_code) state.SkipWithError("not the intended path");
}

void elastic(benchmark::State& state) { run_task_2(state, host_call{}, 0, 0, false); }

void yield_set(benchmark::State& state) {
  host_call h;
  h.strain_increment[0] = -1e-3;
  run_task_2(state, h, 1, 0, false);
}

void seg_set(benchmark::State& state) {
  host_call h;
  suction_rise(h);
  run_task_2(state, h, 2, 0, false);
}

void coupled_set(benchmark::State& state) {
  host_call h;
  suction_rise(h);
  h.strain_increment[0] = -1e-3;
  run_task_2(state, h, 3, 0, false);
}

void five_sub_steps(benchmark::State& state) {
  host_call h;
  h.strain_increment[0] = -1e-3;
  run_task_2(state, h, 1, 0, true);
}

// A threshold of 0 fails every yield-set step: the single call and the first sub-step of five
// divisions, then the abort.
void aborted(benchmark::State& state) {
  host_call h;
  h.state_start[state_var::S_seg] = 0.0;
  h.strain_increment[0] = -1e-3;
  run_task_2(state, h, 1, 11, false);
}

void one_exp(benchmark::State& state) {
  double x = 0.3;
  for (auto _ : state) {
    benchmark::DoNotOptimize(x);
    double y = std::exp(x);
    benchmark::DoNotOptimize(y);
  }
}

void one_pow(benchmark::State& state) {
  double x = 1.7;
  double a = 1.23;
  for (auto _ : state) {
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(a);
    double y = std::pow(x, a);
    benchmark::DoNotOptimize(y);
  }
}

}  // namespace

BENCHMARK(one_exp);
BENCHMARK(one_pow);
BENCHMARK(elastic);
BENCHMARK(yield_set);
BENCHMARK(seg_set);
BENCHMARK(coupled_set);
BENCHMARK(five_sub_steps);
BENCHMARK(aborted);
