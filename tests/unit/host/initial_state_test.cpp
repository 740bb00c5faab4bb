// Task 1 on the static core: 1.01 times the solved value to the last bit, no solve at the tensile
// limit, and no heap allocation.
#include "host/initial_state.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "host/fields.h"
#include "model/initial_state_solve.h"
#include "support/allocation_counter.h"
#include "support/bit_pattern.h"
#include "support/frozen_soil.h"

namespace permalith {
namespace {

using testing::bit_pattern;

// The shared point with an isotropic compression of 1000 kPa and a shear, which lies outside the
// yield surface of the depth value at every level used here.
testing::point_vars_array outside_point() {
  auto v = testing::frozen_soil_point();
  v[point_var::stress_start + 0] = -1000.0;
  v[point_var::stress_start + 1] = -900.0;
  v[point_var::stress_start + 2] = -950.0;
  v[point_var::stress_start + 3] = 30.0;
  return v;
}

// The solved value for the task's values, which the test forms from the parameters in stress_unit.
double solved_value(const testing::props_array& p, const testing::point_vars_array& v) {
  const double Pa = -p[prop::P_at];
  double sigma0[6];
  for (int i = 0; i < 6; ++i) sigma0[i] = -v[point_var::stress_start + i] / Pa / 10.0;
  const double E_f = p[prop::E_fRef] / Pa / 10.0 -
                     (v[point_var::temperature] - p[prop::T_Ref]) * (p[prop::E_fIncr] / Pa / 10.0);
  const double K_f = E_f / 3.0 / ((1.0 - p[prop::nu_f]) - p[prop::nu_f]);
  const double w = 1.0 - v[point_var::liquid_fraction];
  const double s = v[point_var::suction] / Pa / 10.0;
  const double pc = -p[prop::p_star_c] / Pa / 10.0;
  const double beta = (p[prop::beta] * 10.0) * Pa;
  double P_s;
  model::initial_state_solve(sigma0, w, K_f, p[prop::e_0], p[prop::kappa_0], p[prop::m], beta, p[prop::r],
                             p[prop::M], p[prop::lambda_0], p[prop::k_t], s, pc, P_s);
  return P_s;
}

TEST(InitialStateTask, OutsideStressTakesTheMarginOverTheSolvedValue) {
  const auto props = testing::frozen_soil_props();
  const auto point = outside_point();
  const double Pa = -props[prop::P_at];
  const double P_s = solved_value(props, point);
  const double P_ref = -props[prop::P_star_Y0_at_Y_Ref] / Pa / 10.0;
  for (const double y : {-2.0, 0.0, 3.0}) {
    SCOPED_TRACE(::testing::Message() << "y " << y);
    const double depth_formula =
        P_ref + (props[prop::Y_Ref] - y) * (-props[prop::Delta_P_star_Y0] / Pa / 10.0);
    ASSERT_GT(P_s, depth_formula);
    testing::state_vars_array state{};
    initial_state_task(props.data(), point.data(), y, state.data());
    EXPECT_EQ(bit_pattern(state[state_var::P_star_Y0]), bit_pattern(-((1.01 * P_s) * (10.0 * Pa))));
  }
}

// A stress with X = p + k_t s = 0 gives the solve nothing to find: the record of the solve stays
// as it was, while an outside stress fills it.
TEST(InitialStateTask, StressAtTheTensileLimitRunsNoSolve) {
  const auto props = testing::frozen_soil_props();
  auto point = testing::frozen_soil_point();
  for (int i = 0; i < 6; ++i) point[point_var::stress_start + i] = 0.0;
  point[point_var::suction] = 0.0;
  std::memset(&model::init_block, 0x5A, sizeof model::init_block);
  const model::init_record before = model::init_block;
  testing::state_vars_array state{};
  initial_state_task(props.data(), point.data(), 0.0, state.data());
  EXPECT_EQ(std::memcmp(&before, &model::init_block, sizeof before), 0);
  EXPECT_EQ(state[state_var::P_star_Y0], props[prop::P_star_Y0_at_Y_Ref]);

  state = {};
  initial_state_task(props.data(), outside_point().data(), 0.0, state.data());
  EXPECT_NE(std::memcmp(&before, &model::init_block, sizeof before), 0);
}

TEST(InitialStateTask, MakesNoHeapAllocation) {
  const auto props = testing::frozen_soil_props();
  for (const auto& point : {testing::frozen_soil_point(), outside_point()}) {
    testing::state_vars_array state{};
    testing::expect_no_heap_allocation(
        [&] { initial_state_task(props.data(), point.data(), -1.0, state.data()); });
    EXPECT_EQ(state[state_var::Flag], 555.0);
  }
}

}  // namespace
}  // namespace permalith
