// Task 2 through the replaceable stress update: the calls, the divisions, the abort past the limit, an
// exception, the void ratio; and, with the real stress update, no heap allocation.
#include "host/step_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "host/fields.h"
#include "numerics/elementary.h"
#include "support/allocation_counter.h"
#include "support/bit_pattern.h"
#include "support/frozen_soil.h"

namespace permalith {
namespace {

using model::failure_codes::coupled_set_unsolved;
using model::failure_codes::negative_multiplier;
using model::failure_codes::seg_set_unsolved;
using model::failure_codes::yield_set_unsolved;
using testing::bit_pattern;
namespace yield_modes = model::yield_modes;

// What a call of the stress update received.
struct recorded_call {
  model::stress_update_input in;
  std::int32_t failure_code_on_entry;
  const std::int32_t* yield_mode;
  const std::int32_t* failure_code;
};

// A stress update that fails at the chosen calls (numbered from 1, the single call first) with a
// chosen code and limit, and otherwise succeeds with results that show where they go: the stress
// moves by 1000 times the strain, P_star_Y0 grows by 1 and S_seg by 2. Every call writes its own
// number into yield_mode.
struct fake_stress_update {
  std::vector<std::int32_t> failing_calls;
  bool always_fails = false;
  std::int32_t code = yield_set_unsolved;
  std::int32_t limit = model::substep_limit_after_failure;
  std::int32_t throwing_call = 0;
  std::vector<recorded_call> calls;
};

fake_stress_update* fake = nullptr;

void fake_routine(const model::stress_update_input& in, model::stress_update_output& out,
                  std::int32_t& yield_mode, std::int32_t& failure_code) {
  fake->calls.push_back({in, failure_code, &yield_mode, &failure_code});
  const auto number = static_cast<std::int32_t>(fake->calls.size());
  if (number == fake->throwing_call) throw std::bad_alloc();
  yield_mode = number;
  if (fake->always_fails || std::ranges::count(fake->failing_calls, number) > 0) {
    failure_code = fake->code;
    model::substep_limit = fake->limit;
    return;
  }
  for (int j = 0; j < 6; ++j) out.stress_end[j] = in.stress_start[j] + 1000.0 * in.strain_increment[j];
  out.P_star_Y0_end = in.P_star_Y0_start + 1.0;
  out.S_seg_end = in.S_seg_start + 2.0;
}

// Puts a routine in the place of the stress update for the life of the object.
class routine_in_place {
 public:
  explicit routine_in_place(stress_update_fn routine) : saved_(stress_update_routine) {
    stress_update_routine = routine;
  }
  ~routine_in_place() { stress_update_routine = saved_; }
  routine_in_place(const routine_in_place&) = delete;
  routine_in_place& operator=(const routine_in_place&) = delete;

 private:
  stress_update_fn saved_;
};

constexpr double unwritten = -9999.25;

// The host's arrays of one task-2 call: the frozen-soil point after task 1, with the outputs
// holding a value that no step produces.
struct host_call {
  testing::props_array Props = testing::frozen_soil_props();
  testing::point_vars_array point_vars = testing::frozen_soil_point();
  testing::state_vars_array state_start{-200.0, 50.0, 0.8, 555.0};
  std::array<double, 6> strain_increment{};
  std::array<double, 6> stress_end;
  testing::state_vars_array state_end;
  std::int32_t yield_mode = -1;
  std::int32_t abort_code = abort_codes::none;

  host_call() {
    stress_end.fill(unwritten);
    state_end.fill(unwritten);
  }
  void run() {
    step_driver_task(Props.data(), point_vars.data(), state_start.data(), strain_increment.data(),
                     stress_end.data(), state_end.data(), yield_mode, abort_code);
  }
  bool outputs_unwritten() const {
    return std::ranges::all_of(stress_end, [](double v) { return v == unwritten; }) &&
           std::ranges::all_of(state_end, [](double v) { return v == unwritten; });
  }
};

// V(e, d) in its three steps: the porosity, the porosity after the volumetric strain, the void ratio.
double void_ratio_of(double e, const double* d) {
  const double n = e / (1.0 + e);
  const double n_after = 1.0 - (1.0 - n) * numerics::exp((d[0] + d[1]) + d[2]);
  return n_after / (1.0 - n_after);
}

class StepDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    fake = &fake_update;
    // A step that changes everything: strain, suction, temperature and liquid fraction.
    host.strain_increment = {-1e-3, 2e-4, 3e-4, -4e-4, 5e-4, -6e-4};
    for (int j = 3; j < 6; ++j) host.point_vars[point_var::stress_start + j] = 7.0 + j;
    host.point_vars[point_var::liquid_fraction] = 0.35;
    host.point_vars[point_var::temperature] = -6.0;
    host.point_vars[point_var::suction] = 30.0;
  }
  void TearDown() override { fake = nullptr; }

  std::array<double, 6> model_strain() const {
    std::array<double, 6> d;
    for (int j = 0; j < 6; ++j) d[j] = -host.strain_increment[j];
    return d;
  }

  fake_stress_update fake_update;
  routine_in_place seam{fake_routine};
  host_call host;
};

// Every parameter from its own place in Props, p_star_c and P_at negated.
TEST_F(StepDriver, SingleCallTakesTheParametersFromProps) {
  for (int k = 0; k < prop::array_length; ++k) host.Props[k] = 1000.0 + k;
  host.run();
  ASSERT_EQ(fake_update.calls.size(), 1u);
  const model::stress_update_input& in = fake_update.calls[0].in;
  const struct {
    double model::stress_update_input::*field;
    int prop;
    double sign;
  } parameters[] = {
      {&model::stress_update_input::T_Ref, prop::T_Ref, 1},
      {&model::stress_update_input::E_fRef, prop::E_fRef, 1},
      {&model::stress_update_input::E_fIncr, prop::E_fIncr, 1},
      {&model::stress_update_input::nu_f, prop::nu_f, 1},
      {&model::stress_update_input::G_0, prop::G_0, 1},
      {&model::stress_update_input::kappa_0, prop::kappa_0, 1},
      {&model::stress_update_input::p_star_c, prop::p_star_c, -1},
      {&model::stress_update_input::lambda_0, prop::lambda_0, 1},
      {&model::stress_update_input::gamma, prop::gamma, 1},
      {&model::stress_update_input::m, prop::m, 1},
      {&model::stress_update_input::beta, prop::beta, 1},
      {&model::stress_update_input::r, prop::r, 1},
      {&model::stress_update_input::k_t, prop::k_t, 1},
      {&model::stress_update_input::M, prop::M, 1},
      {&model::stress_update_input::lambda_s, prop::lambda_s, 1},
      {&model::stress_update_input::P_at, prop::P_at, -1},
      {&model::stress_update_input::kappa_s, prop::kappa_s, 1},
  };
  for (const auto& p : parameters)
    EXPECT_EQ(in.*p.field, p.sign * (1000.0 + p.prop)) << "Props(" << p.prop + 1 << ")";
}

TEST_F(StepDriver, SingleCallTakesTheStepInTheModelsSignsAndWritesItsResultsBack) {
  host.run();
  ASSERT_EQ(fake_update.calls.size(), 1u);
  const recorded_call& call = fake_update.calls[0];
  const model::stress_update_input& in = call.in;
  const std::array<double, 6> d = model_strain();
  EXPECT_EQ(std::memcmp(in.strain_increment, d.data(), sizeof d), 0);
  for (int j = 0; j < 6; ++j) EXPECT_EQ(in.stress_start[j], -host.point_vars[j]) << "component " << j + 1;
  EXPECT_EQ(in.suction_increment, 30.0 - 20.0);
  EXPECT_EQ(in.suction, 30.0);
  EXPECT_EQ(in.ice_weight, 1.0 - 0.35);
  EXPECT_EQ(in.temperature, -6.0);
  EXPECT_EQ(in.P_star_Y0_start, 200.0);
  EXPECT_EQ(in.S_seg_start, 50.0);
  EXPECT_EQ(bit_pattern(in.void_ratio), bit_pattern(void_ratio_of(0.8, d.data())));
  // yield_mode and failure_code are the host's own arguments, the latter 0 on entry.
  EXPECT_EQ(call.yield_mode, &host.yield_mode);
  EXPECT_EQ(call.failure_code, &host.abort_code);
  EXPECT_EQ(call.failure_code_on_entry, model::failure_codes::success);

  EXPECT_EQ(host.abort_code, abort_codes::none);
  EXPECT_EQ(host.yield_mode, 1);
  for (int j = 0; j < 6; ++j) {
    EXPECT_EQ(bit_pattern(host.stress_end[j]), bit_pattern(-(in.stress_start[j] + 1000.0 * d[j])));
  }
  EXPECT_EQ(host.state_end[state_var::P_star_Y0], -201.0);
  EXPECT_EQ(host.state_end[state_var::S_seg], 52.0);
  EXPECT_EQ(bit_pattern(host.state_end[state_var::e_0]), bit_pattern(in.void_ratio));
  EXPECT_EQ(host.state_end[state_var::Flag], 555.0);
}

// The single call fails; five sub-steps of a fifth each start from the state at the start of the
// step and carry it on from result to result.
TEST_F(StepDriver, FirstFailureGivesFiveSubStepsFromTheStartOfTheStep) {
  fake_update.failing_calls = {1};
  host.run();
  ASSERT_EQ(fake_update.calls.size(), 6u);
  EXPECT_EQ(host.abort_code, abort_codes::none);
  const std::array<double, 6> d = model_strain();
  const double ds = 30.0 - 20.0;
  const double dT = -6.0 - -5.0;
  const double du = 0.35 - 0.4;

  const model::stress_update_input& first = fake_update.calls[1].in;
  for (int j = 0; j < 6; ++j) {
    EXPECT_EQ(bit_pattern(first.strain_increment[j]), bit_pattern(d[j] / 5.0)) << "component " << j + 1;
    EXPECT_EQ(first.stress_start[j], -host.point_vars[j]);
  }
  EXPECT_EQ(first.suction_increment, ds / 5.0);
  EXPECT_EQ(first.suction, 20.0 + ds / 5.0);
  EXPECT_EQ(first.temperature, -5.0 + dT / 5.0);
  EXPECT_EQ(first.ice_weight, 1.0 - (0.4 + du / 5.0));
  EXPECT_EQ(first.P_star_Y0_start, 200.0);
  EXPECT_EQ(first.S_seg_start, 50.0);
  EXPECT_EQ(bit_pattern(first.void_ratio), bit_pattern(void_ratio_of(0.8, first.strain_increment)));

  for (std::size_t k = 2; k < 6; ++k) {
    SCOPED_TRACE(::testing::Message() << "sub-step " << k);
    const model::stress_update_input& before = fake_update.calls[k - 1].in;
    const model::stress_update_input& in = fake_update.calls[k].in;
    for (int j = 0; j < 6; ++j) {
      EXPECT_EQ(in.stress_start[j], before.stress_start[j] + 1000.0 * before.strain_increment[j]);
      EXPECT_EQ(in.strain_increment[j], first.strain_increment[j]);
    }
    EXPECT_EQ(in.P_star_Y0_start, before.P_star_Y0_start + 1.0);
    EXPECT_EQ(in.S_seg_start, before.S_seg_start + 2.0);
    EXPECT_EQ(in.suction, before.suction + ds / 5.0);
    EXPECT_EQ(bit_pattern(in.void_ratio), bit_pattern(void_ratio_of(before.void_ratio, in.strain_increment)));
  }
  // The last sub-step ends at the host's end values, to within rounding, and so does the void
  // ratio built sub-step by sub-step.
  const model::stress_update_input& last = fake_update.calls[5].in;
  EXPECT_NEAR(last.suction, 30.0, 1e-13);
  EXPECT_NEAR(last.temperature, -6.0, 1e-14);
  EXPECT_NEAR(last.ice_weight, 1.0 - 0.35, 1e-15);
  EXPECT_NEAR(last.void_ratio, void_ratio_of(0.8, d.data()), 1e-15);

  EXPECT_EQ(host.yield_mode, 6);
  EXPECT_EQ(host.state_end[state_var::P_star_Y0], -(last.P_star_Y0_start + 1.0));
  EXPECT_EQ(host.state_end[state_var::S_seg], last.S_seg_start + 2.0);
  EXPECT_EQ(bit_pattern(host.state_end[state_var::e_0]), bit_pattern(last.void_ratio));
  for (int j = 0; j < 6; ++j) {
    EXPECT_EQ(host.stress_end[j], -(last.stress_start[j] + 1000.0 * last.strain_increment[j]));
  }
}

struct division_case {
  const char* name;
  std::vector<std::int32_t> failing_calls;
  std::vector<std::int32_t> ends;               // of the divisions, in their order
  std::vector<std::int32_t> failing_sub_steps;  // the index of each failing sub-step
  std::int32_t abort_code;
};

const division_case division_cases[] = {
    {"failure_in_sub_step_3_of_5", {1, 4}, {5, 17}, {3}, abort_codes::none},
    {"failures_after_accepted_sub_steps",
     {1, 2, 5, 9, 13, 14},
     {5, 25, 117, 565, 2793},
     {1, 3, 6, 9, 9},
     abort_codes::yield_set_unsolved},
};

class Divisions : public StepDriver, public ::testing::WithParamInterface<division_case> {};

// With a suction increment of 5^7 from 0, every share and every running suction is an exact whole
// number, so each call tells its sub-step index (one more than the sub-steps accepted before it)
// and the end of its division (the index plus the shares still to do, less one).
TEST_P(Divisions, EndsRunAsTheRemainingSubStepsTimesFive) {
  const division_case& c = GetParam();
  const double whole = 78125.0;
  host.point_vars[point_var::suction_start] = 0.0;
  host.point_vars[point_var::suction] = whole;
  fake_update.failing_calls = c.failing_calls;
  host.run();

  std::vector<std::int32_t> ends;
  std::vector<std::int32_t> failing_sub_steps;
  std::int32_t accepted = 0;
  double share = whole;
  for (std::size_t k = 1; k < fake_update.calls.size(); ++k) {
    const model::stress_update_input& in = fake_update.calls[k].in;
    EXPECT_EQ(fake_update.calls[k].failure_code_on_entry, model::failure_codes::success) << "call " << k + 1;
    const std::int32_t i = accepted + 1;
    if (in.suction_increment != share) {
      share = in.suction_increment;
      const double done = in.suction - share;
      ends.push_back(i - 1 + static_cast<std::int32_t>((whole - done) / share));
    }
    const auto number = static_cast<std::int32_t>(k + 1);
    if (std::ranges::count(c.failing_calls, number) > 0) {
      failing_sub_steps.push_back(i);
    } else {
      ++accepted;
    }
  }
  EXPECT_EQ(ends, c.ends);
  EXPECT_EQ(failing_sub_steps, c.failing_sub_steps);
  EXPECT_EQ(host.abort_code, c.abort_code);
  if (c.abort_code == abort_codes::none) {
    EXPECT_EQ(accepted, c.ends.back());
    EXPECT_EQ(fake_update.calls.back().in.suction, whole);
  } else {
    EXPECT_TRUE(host.outputs_unwritten());
    EXPECT_EQ(host.yield_mode, static_cast<std::int32_t>(fake_update.calls.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Divisions, ::testing::ValuesIn(division_cases),
                         [](const ::testing::TestParamInfo<division_case>& info) { return info.param.name; });

struct limit_case {
  const char* name;
  std::int32_t failure_code;
  std::int32_t substep_limit;
  std::int32_t last_end;
  std::int32_t abort_code;
};

const limit_case limit_cases[] = {
    {"yield_set", yield_set_unsolved, model::substep_limit_after_failure, 3125,
     abort_codes::yield_set_unsolved},
    {"negative_multiplier", negative_multiplier, model::substep_limit_after_negative_multiplier, 15625,
     abort_codes::negative_multiplier},
    {"seg_set", seg_set_unsolved, model::substep_limit_after_failure, 3125, abort_codes::seg_set_unsolved},
    {"coupled_set", coupled_set_unsolved, model::substep_limit_after_failure, 3125,
     abort_codes::coupled_set_unsolved},
    // Only an end above the limit ends the task: at the limit one more division is tried.
    {"end_at_the_limit", yield_set_unsolved, 25, 125, abort_codes::yield_set_unsolved},
};

class SubStepLimit : public StepDriver, public ::testing::WithParamInterface<limit_case> {};

// Every sub-step fails at once: the ends run 5, 25, 125, ... and the first failure in a division
// whose end is above the limit ends the task with the code + 10 and the outputs as passed.
TEST_P(SubStepLimit, AbortsAfterTheFirstDivisionPastTheLimit) {
  const limit_case& c = GetParam();
  host.point_vars[point_var::suction_start] = 0.0;
  host.point_vars[point_var::suction] = 78125.0;
  fake_update.always_fails = true;
  fake_update.code = c.failure_code;
  fake_update.limit = c.substep_limit;
  host.run();
  std::int32_t divisions = 0;
  for (std::int32_t end = 5; end <= c.last_end; end *= 5) ++divisions;
  ASSERT_EQ(fake_update.calls.size(), static_cast<std::size_t>(1 + divisions));
  EXPECT_EQ(fake_update.calls.back().in.suction_increment * c.last_end, 78125.0);
  EXPECT_EQ(host.abort_code, c.abort_code);
  EXPECT_EQ(host.yield_mode, 1 + divisions);
  EXPECT_TRUE(host.outputs_unwritten());
}

INSTANTIATE_TEST_SUITE_P(Codes, SubStepLimit, ::testing::ValuesIn(limit_cases),
                         [](const ::testing::TestParamInfo<limit_case>& info) { return info.param.name; });

TEST_F(StepDriver, AnExceptionEndsTheTaskWithAbortCode10AndTheOutputsUnwritten) {
  for (const std::int32_t throwing_call : {1, 4}) {
    SCOPED_TRACE(::testing::Message() << "thrown by call " << throwing_call);
    fake_update.calls.clear();
    fake_update.failing_calls = {1};
    fake_update.throwing_call = throwing_call;
    host_call call;
    call.run();
    EXPECT_EQ(call.abort_code, abort_codes::internal_error);
    EXPECT_TRUE(call.outputs_unwritten());
  }
}

// The state is not examined: a void ratio of -1 gives a NaN void ratio, which reaches the stress
// update as it is.
TEST_F(StepDriver, VoidRatioOfMinusOneReachesTheStressUpdateAsNaN) {
  host.state_start[state_var::e_0] = -1.0;
  host.run();
  ASSERT_EQ(fake_update.calls.size(), 1u);
  EXPECT_TRUE(std::isnan(fake_update.calls[0].in.void_ratio));
}

TEST(VoidRatio, IsTheLogarithmicUpdateByTheVolumetricStrain) {
  const double d[6] = {1e-3, -2e-4, 5e-4, 1.0, -1.0, 1.0};
  const double e = 0.8;
  EXPECT_EQ(bit_pattern(void_ratio_after(e, d)), bit_pattern(void_ratio_of(e, d)));
  EXPECT_NEAR(void_ratio_after(e, d), (1.0 + e) * std::exp(-(1e-3 - 2e-4 + 5e-4)) - 1.0, 1e-15);
  const double none[6] = {};
  EXPECT_NEAR(void_ratio_after(e, none), e, 1e-15);
}

// The real stress update under task 2, for a step on each path: no call allocates on the heap.
struct real_step {
  const char* name;
  void (*prepare)(host_call&);
  std::int32_t yield_mode;
  std::int32_t abort_code;
};

const real_step real_steps[] = {
    {"elastic", [](host_call&) {}, yield_modes::elastic, abort_codes::none},
    {"yield_set", [](host_call& h) { h.strain_increment[0] = -1e-3; }, yield_modes::yield_surface,
     abort_codes::none},
    {"seg_set",
     [](host_call& h) {
       h.point_vars[point_var::suction_start] = 45.0;
       h.point_vars[point_var::suction] = 55.0;
     },
     yield_modes::suction_threshold, abort_codes::none},
    {"coupled_set",
     [](host_call& h) {
       h.point_vars[point_var::suction_start] = 45.0;
       h.point_vars[point_var::suction] = 55.0;
       h.strain_increment[0] = -1e-3;
     },
     yield_modes::both, abort_codes::none},
    // A threshold of 0 fails every yield-set step: the task sub-steps and aborts.
    {"aborted",
     [](host_call& h) {
       h.state_start[state_var::S_seg] = 0.0;
       h.strain_increment[0] = -1e-3;
     },
     yield_modes::yield_surface, abort_codes::yield_set_unsolved},
};

// The real stress update, with the whole step's call made to fail, so that the step runs in five
// real sub-steps.
std::int32_t calls_to_fail = 0;
void failing_whole_step(const model::stress_update_input& in, model::stress_update_output& out,
                        std::int32_t& yield_mode, std::int32_t& failure_code) {
  model::stress_update(in, out, yield_mode, failure_code);
  if (calls_to_fail > 0) {
    --calls_to_fail;
    failure_code = yield_set_unsolved;
    model::substep_limit = model::substep_limit_after_failure;
  }
}

TEST(StepDriverWithTheStressUpdate, MakesNoHeapAllocation) {
  for (const real_step& step : real_steps) {
    SCOPED_TRACE(step.name);
    host_call call;
    step.prepare(call);
    testing::expect_no_heap_allocation([&] { call.run(); });
    EXPECT_EQ(call.yield_mode, step.yield_mode);
    EXPECT_EQ(call.abort_code, step.abort_code);
  }
  const routine_in_place seam{failing_whole_step};
  calls_to_fail = 1;
  host_call call;
  call.strain_increment[0] = -1e-3;
  testing::expect_no_heap_allocation([&] { call.run(); });
  EXPECT_EQ(calls_to_fail, 0);
  EXPECT_EQ(call.abort_code, abort_codes::none);
}

}  // namespace
}  // namespace permalith
