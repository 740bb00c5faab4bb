// Task 2 through the export: an elastic step with its void ratio and Flag, a plastic step, and an abort
// that leaves the outputs as passed, each call compared byte for byte with what task 2 may write.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "abi_support.h"
#include "host/fields.h"
#include "support/frozen_soil.h"

namespace permalith::testing {
namespace {

// V(e, d) for the host's tension-positive strain, in its three steps.
double void_ratio_after_host_strain(double e, const std::array<double, 6>& strain) {
  const double n = e / (1.0 + e);
  const double n_after = 1.0 - (1.0 - n) * std::exp((-strain[0] + -strain[1]) + -strain[2]);
  return n_after / (1.0 - n_after);
}

// A stress-like host value, positive, through the stress update's unit change and back.
double through_stress_unit(double value, double P_at) { return value / P_at / 10.0 * (10.0 * P_at); }

class Task2 : public TaskCall {
 protected:
  void SetUp() override {
    TaskCall::SetUp();
    input.args.task = 2;
    const auto props = frozen_soil_props();
    const auto point = frozen_soil_point();
    std::memcpy(input.args.Props.data(), props.data(), sizeof props);
    // Only the entries that task 2 reads are set; the others stay poisoned.
    for (const int k : {0, 1, 2, 3, 4, 5, +point_var::liquid_fraction, +point_var::liquid_fraction_start,
                        +point_var::temperature, +point_var::temperature_start, +point_var::suction,
                        +point_var::suction_start}) {
      input.args.point_vars[k] = point[k];
    }
    input.args.state_start = {-200.0, 50.0, 0.8, 555.0};
    input.args.strain_increment = {-2e-5, 1e-5, 0.0, 3e-5, 0.0, -1e-5};
  }

  // The call's result, checked to differ from the input only by the steps of every call and the
  // four outputs of task 2.
  guarded_arguments call_writing_only_the_outputs_of_task_2() const {
    const guarded_arguments result = call(input);
    guarded_arguments expected = after_every_call(input);
    expected.args.stress_end = result.args.stress_end;
    expected.args.state_end = result.args.state_end;
    expected.args.yield_mode = result.args.yield_mode;
    expected.args.abort_code = result.args.abort_code;
    EXPECT_TRUE(same_bytes(expected, result));
    return result;
  }

  double P_at() const { return -input.args.Props[prop::P_at]; }
};

TEST_F(Task2, ElasticStepWritesTheStressAndTheStateVariables) {
  const guarded_arguments result = call_writing_only_the_outputs_of_task_2();
  const task_arguments& a = result.args;
  EXPECT_EQ(a.abort_code, 0);
  EXPECT_EQ(a.yield_mode, 0);
  EXPECT_EQ(bits(a.state_end[state_var::P_star_Y0]), bits(-through_stress_unit(200.0, P_at())));
  EXPECT_EQ(bits(a.state_end[state_var::S_seg]), bits(through_stress_unit(50.0, P_at())));
  EXPECT_EQ(bits(a.state_end[state_var::e_0]),
            bits(void_ratio_after_host_strain(0.8, input.args.strain_increment)));
  EXPECT_EQ(bits(a.state_end[state_var::Flag]), bits(555.0));
  // stress_start + D strain in the host's units and signs, D from the moduli of the mix at the
  // void ratio of the step's end; the unit change costs only the last bits.
  const auto& p = a.Props;
  const double e = a.state_end[state_var::e_0];
  const double w = 1.0 - a.point_vars[point_var::liquid_fraction];
  const double E_f =
      p[prop::E_fRef] - (a.point_vars[point_var::temperature] - p[prop::T_Ref]) * p[prop::E_fIncr];
  const double G = p[prop::G_0] * (1.0 - w) + 0.5 * E_f / (1.0 + p[prop::nu_f]) * w;
  const double K =
      (1.0 + e) / p[prop::kappa_0] * 200.0 * (1.0 - w) + E_f / 3.0 / (1.0 - 2.0 * p[prop::nu_f]) * w;
  const auto& strain = a.strain_increment;
  const double volumetric = strain[0] + strain[1] + strain[2];
  for (int i = 0; i < 6; ++i) {
    const double D_strain = i < 3 ? (K - 2.0 / 3.0 * G) * volumetric + 2.0 * G * strain[i] : G * strain[i];
    EXPECT_NEAR(a.stress_end[i], a.point_vars[i] + D_strain, 1e-10) << "component " << i + 1;
  }
}

// Flag comes back as its integer part, truncated toward zero, as a real.
TEST_F(Task2, FlagComesBackAsItsIntegerPart) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double flag;
    double written;
  } cases[] = {{555.7, 555.0}, {555.0, 555.0}, {-0.5, 0.0}, {-1.5, -1.0}, {0.0, 0.0}, {nan, -2147483648.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "Flag " << c.flag);
    input.args.state_start[state_var::Flag] = c.flag;
    const guarded_arguments result = call(input);
    EXPECT_EQ(result.args.abort_code, 0);
    EXPECT_EQ(bits(result.args.state_end[state_var::Flag]), bits(c.written));
  }
}

TEST_F(Task2, PlasticStepHardensThePointOnItsYieldSurface) {
  input.args.strain_increment = {-1e-3, 0.0, 0.0, 0.0, 0.0, 0.0};
  const guarded_arguments result = call_writing_only_the_outputs_of_task_2();
  const task_arguments& a = result.args;
  EXPECT_EQ(a.abort_code, 0);
  EXPECT_EQ(a.yield_mode, 1);
  EXPECT_LT(a.state_end[state_var::P_star_Y0], -200.0);
  // The threshold after a yield-surface step is at least one atmosphere.
  EXPECT_GE(a.state_end[state_var::S_seg], 0.1 * (10.0 * P_at()));
  EXPECT_EQ(bits(a.state_end[state_var::e_0]),
            bits(void_ratio_after_host_strain(0.8, input.args.strain_increment)));
  EXPECT_LT(a.stress_end[0], a.stress_end[1]);
  EXPECT_EQ(bits(a.stress_end[1]), bits(a.stress_end[2]));
}

// A threshold of 0 fails every yield-set step, however small: the task sub-steps past the limit and
// aborts with code 11, leaving stress_end and state_end as the host passed them.
TEST_F(Task2, AbortLeavesStressEndAndStateEndAsPassed) {
  input.args.strain_increment = {-1e-3, 0.0, 0.0, 0.0, 0.0, 0.0};
  input.args.state_start[state_var::S_seg] = 0.0;
  input.args.relay_in = {1, 2, 3, 4, 5, 6, 7, 8};
  const guarded_arguments result = call(input);
  guarded_arguments expected = after_every_call(input);
  expected.args.yield_mode = 1;
  expected.args.abort_code = 11;
  EXPECT_TRUE(same_bytes(expected, result));
}

}  // namespace
}  // namespace permalith::testing
