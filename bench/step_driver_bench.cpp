// Cost of a task-2 call on each path of the stress update (elastic, yield set, seg set, coupled set,
// five sub-steps, abort) in exp-units: batches of calls, each timed beside a batch of exp calls.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>

#include "host/fields.h"
#include "host/step_driver.h"
#include "numerics/elementary.h"
#include "support/frozen_soil.h"

namespace {

using namespace permalith;

// The library's exp, whose time is the unit of cost; the C library's beside it, the unit in which the
// costs were measured before the library had its own.
double library_exp(double x) { return numerics::exp(x); }
double system_exp(double x) { return std::exp(x); }

// Task 2 as a host reaches it, through a pointer that the optimiser cannot follow: a link-time
// optimised build neither folds it into the benchmark loop nor hides it from an instruction count.
using task_2_fn = decltype(&step_driver_task);
volatile task_2_fn task_2 = step_driver_task;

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
    task_2(Props.data(), point_vars.data(), state_start.data(), strain_increment.data(), stress_end.data(),
           state_end.data(), yield_mode, abort_code);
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

// A batch of task-2 calls, then a batch of exp calls right after it, so that both see the same load
// of the machine. The arguments of the exp calls are of the sizes a step uses.
constexpr int calls_per_batch = 64;
constexpr int exps_per_batch = 4096;
constexpr std::array<double, 8> exp_arguments{-1.1e-3, 2.4e-2, -0.37, 0.05, 1.3, -6.5e-5, 0.42, -2.2};

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

template <double (*exp_function)(double)>
double time_exp_batch() {
  const clock_type::time_point start = clock_type::now();
  for (int k = 0; k < exps_per_batch; ++k) {
    double x = exp_arguments[k % exp_arguments.size()];
    benchmark::DoNotOptimize(x);
    double y = exp_function(x);
    benchmark::DoNotOptimize(y);
  }
  return seconds_since(start);
}

// The iteration time is that of a batch of task-2 calls; the counters give the time per call, the
// time per exp, and their ratio, the call's cost in exp-units, also in units of the C library's exp.
void run_task_2(benchmark::State& state, host_call h, std::int32_t yield_mode, std::int32_t abort_code,
                bool fail_whole_step) {
  const stress_update_fn saved = stress_update_routine;
  if (fail_whole_step) stress_update_routine = failing_whole_step;
  double call_seconds = 0.0;
  double exp_seconds = 0.0;
  double system_exp_seconds = 0.0;
  for (auto _ : state) {
    const clock_type::time_point start = clock_type::now();
    for (int k = 0; k < calls_per_batch; ++k) {
      whole_step_call = true;
      h.run();
      benchmark::DoNotOptimize(h.stress_end);
      benchmark::ClobberMemory();
    }
    const double batch = seconds_since(start);
    call_seconds += batch;
    exp_seconds += time_exp_batch<library_exp>();
    system_exp_seconds += time_exp_batch<system_exp>();
    state.SetIterationTime(batch);
  }
  stress_update_routine = saved;
  if (h.yield_mode != yield_mode || h.abort_code != abort_code) state.SkipWithError("not the intended path");
  const double batches = static_cast<double>(state.iterations());
  const double call_ns = 1e9 * call_seconds / (batches * calls_per_batch);
  const double exp_ns = 1e9 * exp_seconds / (batches * exps_per_batch);
  state.counters["call_ns"] = call_ns;
  state.counters["exp_ns"] = exp_ns;
  state.counters["exp_units"] = call_ns / exp_ns;
  state.counters["system_exp_units"] = call_ns / (1e9 * system_exp_seconds / (batches * exps_per_batch));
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

}  // namespace

BENCHMARK(elastic)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(yield_set)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(seg_set)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(coupled_set)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(five_sub_steps)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(aborted)->UseManualTime()->Unit(benchmark::kMicrosecond);
