// Task 2 through the export: an elastic step with its void ratio and Flag, a plastic step, an abort
// that leaves the outputs as passed, and steps without a result of their own, each call compared byte
// for byte with what task 2 may write.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "abi_support.h"
#include "host/fields.h"
#include "host/step_driver.h"
#include "numerics/elementary.h"
#include "support/frozen_soil.h"

namespace permalith::testing {
namespace {

using model::yield_modes::elastic;
using model::yield_modes::yield_surface;

// V(e, d) for the host's tension-positive strain, in its three steps.
double void_ratio_after_host_strain(double e, const std::array<double, 6>& strain) {
  const double n = e / (1.0 + e);
  const double n_after = 1.0 - (1.0 - n) * numerics::exp((-strain[0] + -strain[1]) + -strain[2]);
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
  EXPECT_EQ(a.abort_code, abort_codes::none);
  EXPECT_EQ(a.yield_mode, elastic);
  EXPECT_EQ(bit_pattern(a.state_end[state_var::P_star_Y0]), bit_pattern(-through_stress_unit(200.0, P_at())));
  EXPECT_EQ(bit_pattern(a.state_end[state_var::S_seg]), bit_pattern(through_stress_unit(50.0, P_at())));
  EXPECT_EQ(bit_pattern(a.state_end[state_var::e_0]),
            bit_pattern(void_ratio_after_host_strain(0.8, input.args.strain_increment)));
  EXPECT_EQ(bit_pattern(a.state_end[state_var::Flag]), bit_pattern(555.0));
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
    EXPECT_EQ(result.args.abort_code, abort_codes::none);
    EXPECT_EQ(bit_pattern(result.args.state_end[state_var::Flag]), bit_pattern(c.written));
  }
}

TEST_F(Task2, PlasticStepHardensThePointOnItsYieldSurface) {
  input.args.strain_increment = {-1e-3, 0.0, 0.0, 0.0, 0.0, 0.0};
  const guarded_arguments result = call_writing_only_the_outputs_of_task_2();
  const task_arguments& a = result.args;
  EXPECT_EQ(a.abort_code, abort_codes::none);
  EXPECT_EQ(a.yield_mode, yield_surface);
  EXPECT_LT(a.state_end[state_var::P_star_Y0], -200.0);
  // The threshold after a yield-surface step is at least one atmosphere.
  EXPECT_GE(a.state_end[state_var::S_seg], 0.1 * (10.0 * P_at()));
  EXPECT_EQ(bit_pattern(a.state_end[state_var::e_0]),
            bit_pattern(void_ratio_after_host_strain(0.8, input.args.strain_increment)));
  EXPECT_LT(a.stress_end[0], a.stress_end[1]);
  EXPECT_EQ(bit_pattern(a.stress_end[1]), bit_pattern(a.stress_end[2]));
}

// A threshold of 0 fails every yield-set step, however small: the task sub-steps past the limit and
// aborts with code 11, leaving stress_end and state_end as the host passed them.
TEST_F(Task2, AbortLeavesStressEndAndStateEndAsPassed) {
  input.args.strain_increment = {-1e-3, 0.0, 0.0, 0.0, 0.0, 0.0};
  input.args.state_start[state_var::S_seg] = 0.0;
  input.args.relay_in = {1, 2, 3, 4, 5, 6, 7, 8};
  const guarded_arguments result = call(input);
  guarded_arguments expected = after_every_call(input);
  expected.args.yield_mode = yield_surface;
  expected.args.abort_code = abort_codes::yield_set_unsolved;
  EXPECT_TRUE(same_bytes(expected, result));
}

// Steps that have no result of their own. Each ends either with a result that is finite throughout,
// with a yield surface of some size, or with an abort code and the outputs as the host passed them;
// never with a success whose numbers are no result.
class Task2WithoutAResult : public Task2 {
 protected:
  guarded_arguments call_and_expect_sound(std::int32_t abort_code) const {
    const guarded_arguments result = call_writing_only_the_outputs_of_task_2();
    const task_arguments& a = result.args;
    EXPECT_EQ(a.abort_code, abort_code);
    if (a.abort_code != abort_codes::none) {
      guarded_arguments expected = after_every_call(input);
      expected.args.yield_mode = a.yield_mode;
      expected.args.abort_code = a.abort_code;
      EXPECT_TRUE(same_bytes(expected, result));
      return result;
    }
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(std::isfinite(a.stress_end[i])) << "component " << i + 1;
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(std::isfinite(a.state_end[k])) << "state variable " << k + 1;
    EXPECT_LT(a.state_end[state_var::P_star_Y0], 0.0);
    return result;
  }

  // A state that a random walk of a freezing point reached, at -5 degrees throughout.
  struct walk_state {
    double stress[6];
    double liquid_fraction_start;
    double liquid_fraction;
    double suction_start;
    double suction;
    state_vars_array state;
    std::array<double, 6> strain_increment;
  };

  void set_walk_state(const walk_state& w) {
    for (int i = 0; i < 6; ++i) input.args.point_vars[point_var::stress_start + i] = w.stress[i];
    input.args.point_vars[point_var::liquid_fraction_start] = w.liquid_fraction_start;
    input.args.point_vars[point_var::liquid_fraction] = w.liquid_fraction;
    input.args.point_vars[point_var::suction_start] = w.suction_start;
    input.args.point_vars[point_var::suction] = w.suction;
    input.args.state_start = w.state;
    input.args.strain_increment = w.strain_increment;
  }
};

// Frozen soil with next to no liquid water (what a host's decrements leave, 6.9e-17, gives an ice
// weight of 1 - 2^-53) under a tensile stress beyond the tip of its yield surface: the yield set has
// no root, and Newton lets the plastic multiplier run away until the ratio of the residual to the
// solution looks small. No division of the step integrates it.
TEST_F(Task2WithoutAResult, NoLiquidWaterBeyondTheTipAborts) {
  set_walk_state({.stress = {0x1.aa0613c597da3p+13, 0x1.88c7bde50adc2p+13, 0x1.db74c9dd280aep+11,
                             0x1.a2a2b3985b5fcp+8, -0x1.14729e0db0b9ep+10, -0x1.802614f046098p+6},
                  .liquid_fraction_start = 0x1.4p-54,
                  .liquid_fraction = 0x1.4p-54,
                  .suction_start = 0.0,
                  .suction = 0.0,
                  .state = {-0x1.d30e011a1d64p+7, 0x1.954cccccccccdp+6, 0x1.99c9d3a083269p-1, 555.0},
                  .strain_increment = {-0x1.7c68aaa7cfa2bp-9, 0x1.25f3a1247f84ep-10, -0x1.6cf0275054857p-9,
                                       0x1.276b96bf0bc6fp-10, -0x1.0f5219002974cp-7, -0x1.991b6cbe0b8dp-9}});
  const guarded_arguments result = call_and_expect_sound(abort_codes::yield_set_unsolved);
  EXPECT_EQ(result.args.yield_mode, yield_surface);
}

// The same kind of step where the liquid water freezes away during it (5 % down to 1.4e-17): the
// whole step is not solved, its sub-steps are, and the result is theirs.
TEST_F(Task2WithoutAResult, FreezingAwayTheLastWaterIsIntegratedInSubSteps) {
  set_walk_state({.stress = {0x1.8c676e8b5a41ep+11, 0x1.3cc871552ee7bp+12, 0x1.45fee15cf8bdap+11,
                             0x1.2803f19882f14p+8, -0x1.3546f0fe8e26dp+10, -0x1.699ae32616869p+10},
                  .liquid_fraction_start = 0x1.999999999999cp-5,
                  .liquid_fraction = 0x1p-56,
                  .suction_start = 0x1.fb112eb81a803p+3,
                  .suction = 0x1.f30572492fae1p+3,
                  .state = {-0x1.85cbe18dc4b9bp+7, 0x1.ccc66df519d58p+6, 0x1.9f4773d595a1fp-1, 555.0},
                  .strain_increment = {0x1.d16471f91f18ap-8, 0x1.301e4253da1e5p-9, 0x1.b0b2b7cbd0cbep-9,
                                       0x1.5d961fdbf3cc1p-8, -0x1.bb172d5f995c4p-12, 0x1.672f5098f4c4fp-8}});
  const guarded_arguments result = call_and_expect_sound(abort_codes::none);
  // The last sub-step was elastic, which a single call of a plastic step never reports.
  EXPECT_EQ(result.args.yield_mode, elastic);
}

// Without a range for plastic hardening (lambda_0 = kappa_0) the suction-threshold mechanism has no
// P_star_Y0 to give: exp(0 * inf) is NaN for a suction that rises exactly onto S_seg, exp(-inf) is 0
// just past it. Onto the threshold, the sub-steps that stop short of it are elastic and end the step;
// past it, no division helps.
TEST_F(Task2WithoutAResult, SuctionThresholdWithoutHardeningRange) {
  input.args.Props[prop::kappa_0] = input.args.Props[prop::lambda_0];
  const struct {
    double S_seg;
    double suction_start;
    double suction;
    std::int32_t abort_code;
  } cases[] = {{40.0, 20.0, 40.0, abort_codes::none}, {50.0, 20.0, 50.5, abort_codes::yield_set_unsolved}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "suction " << c.suction_start << " to " << c.suction << ", S_seg " << c.S_seg);
    input.args.state_start[state_var::S_seg] = c.S_seg;
    input.args.point_vars[point_var::suction_start] = c.suction_start;
    input.args.point_vars[point_var::suction] = c.suction;
    input.args.strain_increment = {};
    const guarded_arguments result = call_and_expect_sound(c.abort_code);
    if (c.abort_code == abort_codes::none) {
      EXPECT_EQ(bit_pattern(result.args.state_end[state_var::P_star_Y0]),
                bit_pattern(-through_stress_unit(200.0, P_at())));
    }
  }
}

// A threshold of 1e-12 kPa under a falling suction: the update after a yield-surface step scales it by
// exp of about 1e13, which overflows. The step aborts rather than hand back an infinite S_seg.
TEST_F(Task2WithoutAResult, TinyThresholdUnderAFallingSuctionAborts) {
  input.args.strain_increment = {-1e-3, 0.0, 0.0, 0.0, 0.0, 0.0};
  input.args.state_start[state_var::S_seg] = 1e-12;
  input.args.point_vars[point_var::suction_start] = 21.0;
  const guarded_arguments result = call_and_expect_sound(abort_codes::yield_set_unsolved);
  EXPECT_EQ(result.args.yield_mode, yield_surface);
}

// Steps on a yield surface whose size p0 = pc (P_star_Y0 / pc)^a shrinks as P_star_Y0 grows, with the
// exponent a = (lambda_0 - kappa_eff) / (lambda(s) - kappa_eff) negative:
// - without ice, where the plastic compressibility lambda(s) has fallen with suction below the elastic
//   one (lambda_0 0.1 falling to r lambda_0 = 0.015 under kappa_0 = 0.02; at 300 kPa a is about -104
//   and p0 about 4e-30 kPa);
// - with 60 % of soft ice at P_star_Y0 20 MPa, where lambda(s) rises with suction (r = 2) and ice has
//   raised kappa_eff to about 0.186, between lambda_0 = 0.12 and lambda(100 kPa) = 0.196 (a about -6.3).
// The sets on the surface have converged, finite roots there with the stress collapsed: an isotropic
// compression compressed further by 0.3 % came back with about 1e-15 kPa from 200 kPa, and about 30 kPa
// from 1000 kPa. That is no result, on the yield surface alone or with the suction rising past the
// threshold too.
TEST_F(Task2WithoutAResult, YieldSurfaceThatShrinksAsItHardensAborts) {
  const struct {
    const char* name;
    double kappa_0, lambda_0, r, E_fRef, E_fIncr;
    double stress, liquid_fraction, P_star_Y0, S_seg, suction_start, suction;
    std::int32_t yield_mode, abort_code;
  } cases[] = {
      {"lambda(s) below kappa_eff, yield surface", 0.02, 0.1, 0.15, 1.0e6, 2.0e4, -200.0, 1.0, -200.0, 300.0,
       300.0, 300.0, yield_surface, abort_codes::yield_set_unsolved},
      {"lambda(s) below kappa_eff, with the threshold", 0.02, 0.1, 0.15, 1.0e6, 2.0e4, -200.0, 1.0, -200.0,
       300.0, 300.0, 320.0, model::yield_modes::both, abort_codes::coupled_set_unsolved},
      {"kappa_eff above lambda_0, yield surface", 0.1, 0.12, 2.0, 1.0e5, 0.0, -1000.0, 0.4, -20000.0, 300.0,
       100.0, 100.0, yield_surface, abort_codes::yield_set_unsolved},
      {"kappa_eff above lambda_0, with the threshold", 0.1, 0.12, 2.0, 1.0e5, 0.0, -1000.0, 0.4, -20000.0,
       100.0, 100.0, 110.0, model::yield_modes::both, abort_codes::coupled_set_unsolved},
  };
  const task_arguments base = input.args;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    input.args = base;
    input.args.Props[prop::kappa_0] = c.kappa_0;
    input.args.Props[prop::lambda_0] = c.lambda_0;
    input.args.Props[prop::r] = c.r;
    input.args.Props[prop::beta] = 0.01;
    input.args.Props[prop::E_fRef] = c.E_fRef;
    input.args.Props[prop::E_fIncr] = c.E_fIncr;
    for (int i = 0; i < 3; ++i) input.args.point_vars[point_var::stress_start + i] = c.stress;
    input.args.point_vars[point_var::liquid_fraction_start] = c.liquid_fraction;
    input.args.point_vars[point_var::liquid_fraction] = c.liquid_fraction;
    input.args.point_vars[point_var::suction_start] = c.suction_start;
    input.args.point_vars[point_var::suction] = c.suction;
    input.args.state_start = {c.P_star_Y0, c.S_seg, 0.8, 555.0};
    input.args.strain_increment = {-1e-3, -1e-3, -1e-3, 0.0, 0.0, 0.0};
    const guarded_arguments result = call_and_expect_sound(c.abort_code);
    EXPECT_EQ(result.args.yield_mode, c.yield_mode);
  }
}

// Two behaviours that stay as the model states them, and that the README names as limits.
using Task2Limit = Task2;

// A trial stress whose suction-corrected mean stress is next to zero or tensile is judged for yielding
// at the start stress, which lies inside the surface: an isotropic extension comes back elastic, with
// a tension far beyond the tensile limit k_t s of the surface.
TEST_F(Task2Limit, ExtensionPastTheTensileLimitComesBackElastic) {
  input.args.strain_increment = {1e-3, 1e-3, 1e-3, 0.0, 0.0, 0.0};
  const guarded_arguments result = call_writing_only_the_outputs_of_task_2();
  const task_arguments& a = result.args;
  EXPECT_EQ(a.abort_code, abort_codes::none);
  EXPECT_EQ(a.yield_mode, elastic);
  const double tension = (a.stress_end[0] + a.stress_end[1] + a.stress_end[2]) / 3.0;
  const double tensile_limit = a.Props[prop::k_t] * a.point_vars[point_var::suction];
  EXPECT_GT(tension, 100.0 * tensile_limit);
}

// Soil without liquid water has no suction strain to give a rising suction, and no division of the
// step finds the threshold mechanism a root: the task ends with the seg-set code.
TEST_F(Task2Limit, RisingSuctionWithoutLiquidWaterAborts) {
  input.args.point_vars[point_var::liquid_fraction_start] = 0.0;
  input.args.point_vars[point_var::liquid_fraction] = 0.0;
  input.args.point_vars[point_var::suction_start] = 20.0;
  input.args.point_vars[point_var::suction] = 60.0;
  input.args.strain_increment = {};
  const guarded_arguments result = call(input);
  guarded_arguments expected = after_every_call(input);
  expected.args.yield_mode = result.args.yield_mode;
  expected.args.abort_code = abort_codes::seg_set_unsolved;
  EXPECT_TRUE(same_bytes(expected, result));
}

}  // namespace
}  // namespace permalith::testing
