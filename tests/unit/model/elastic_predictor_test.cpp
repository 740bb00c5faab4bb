// The elastic predictor: the choice of the mechanisms row by row, the step's quantities and trials in the
// model's order of operations, the mean-stress reset, and the elastic result through the unit change.
#include "model/elastic_predictor.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>

#include "model/coupled_set.h"
#include "model/seg_set.h"
#include "model/yield_set.h"
#include "model/yield_surface.h"
#include "numerics/elementary.h"
#include "support/bit_pattern.h"
#include "support/frozen_soil_model.h"
#include "support/stress_update_calls.h"

namespace permalith::model {
namespace {

using testing::bit_pattern;
using testing::F_of_step;
using testing::frozen_soil_step;
using testing::limit_left_before;
using testing::outcome;
using testing::run;
using testing::same_stress;

// A stress on the tensile apex of the yield surface, where F is exactly 0: with P_at = 1 the unit
// change is exact, p = -0.25 and the suction shift k_t * s = 0.5 * 0.5 = 0.25 cancel, and q = 0.
// The small suction rise leaves the suction-corrected trial in tension, where the mean-stress reset
// puts the start stress back.
stress_update_input on_the_tensile_apex(double S_seg_start) {
  stress_update_input in = frozen_soil_step(5.0, 1e-3);
  in.P_at = 1.0;
  in.k_t = 0.5;
  for (int i = 0; i < 3; ++i) in.stress_start[i] = -2.5;
  in.S_seg_start = S_seg_start;
  return in;
}

// The yield surface's own signs that reach a row of the selection: below 0, exactly 0, above 0, or
// not evaluated.
enum class F_at : char { negative, zero, positive, not_evaluated };

::testing::AssertionResult has_sign(double F, F_at sign) {
  const bool ok = sign == F_at::not_evaluated || (sign == F_at::negative && F < 0.0) ||
                  (sign == F_at::zero && F == 0.0) || (sign == F_at::positive && F > 0.0);
  if (ok) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "F = " << F;
}

struct selection_case {
  const char* name;
  stress_update_input (*state)();
  F_at suction_trial;
  F_at elastic_trial;
  std::int32_t yield_mode;
  equation_set active_set;
  bool starts_from_suction_trial;  // else from the elastic trial
  bool suction_increment_in_use;   // ds, else 0
};

const selection_case selection_cases[] = {
    {"A_suction_trial_inside_is_elastic", [] { return frozen_soil_step(20.0, 0.0); }, F_at::negative,
     F_at::not_evaluated, yield_modes::elastic, equation_set::none, false, false},
    // Wetting from 220 kPa: the swelling that the suction loss releases carries the stress out.
    {"A_only_the_suction_strain_carries_it_out", [] { return frozen_soil_step(20.0, -200.0); },
     F_at::positive, F_at::negative, yield_modes::yield_surface, equation_set::yield_set, true, false},
    {"A_elastic_trial_outside", [] { return frozen_soil_step(20.0, 10.0, 1e-3); }, F_at::positive,
     F_at::positive, yield_modes::yield_surface, equation_set::yield_set, false, true},
    {"A_elastic_trial_exactly_on_the_surface", [] { return on_the_tensile_apex(10.0); }, F_at::zero,
     F_at::zero, yield_modes::yield_surface, equation_set::yield_set, true, false},
    {"A_suction_at_the_threshold_not_rising", [] { return frozen_soil_step(55.0, 0.0, 1e-3); },
     F_at::positive, F_at::positive, yield_modes::yield_surface, equation_set::yield_set, false, true},
    {"A_suction_on_the_threshold_falling", [] { return frozen_soil_step(50.0, -10.0); }, F_at::negative,
     F_at::not_evaluated, yield_modes::elastic, equation_set::none, false, false},
    {"B_suction_trial_inside", [] { return frozen_soil_step(55.0, 10.0); }, F_at::negative,
     F_at::not_evaluated, yield_modes::suction_threshold, equation_set::seg_set, false, true},
    {"B_suction_on_the_threshold_rising", [] { return frozen_soil_step(50.0, 10.0); }, F_at::negative,
     F_at::not_evaluated, yield_modes::suction_threshold, equation_set::seg_set, false, true},
    {"B_elastic_trial_inside", [] { return frozen_soil_step(80.0, 35.0); }, F_at::positive, F_at::negative,
     yield_modes::suction_threshold, equation_set::seg_set, false, true},
    {"B_elastic_trial_outside", [] { return frozen_soil_step(55.0, 10.0, 1e-3); }, F_at::positive,
     F_at::positive, yield_modes::both, equation_set::coupled_set, false, true},
    {"B_elastic_trial_exactly_on_the_surface", [] { return on_the_tensile_apex(4.0); }, F_at::zero,
     F_at::zero, yield_modes::both, equation_set::coupled_set, false, true},
};

class Selection : public ::testing::TestWithParam<selection_case> {};

TEST_P(Selection, ChoosesTheMechanismAndTheStartOfTheReturn) {
  const selection_case& c = GetParam();
  const stress_update_input in = c.state();
  const step_quantities q = quantities_of_step(in);
  std::int32_t yield_mode = -1;
  const mechanism_selection sel = select_mechanism(in, q, yield_mode);

  EXPECT_TRUE(has_sign(F_of_step(in, q, sel.suction_trial, q.P), c.suction_trial)) << "at the suction trial";
  EXPECT_TRUE(has_sign(F_of_step(in, q, q.elastic_trial, q.P), c.elastic_trial)) << "at the elastic trial";
  EXPECT_EQ(yield_mode, c.yield_mode);
  EXPECT_EQ(sel.active_set, c.active_set);
  if (c.active_set != equation_set::none) {
    EXPECT_TRUE(
        same_stress(sel.trial_stress, c.starts_from_suction_trial ? sel.suction_trial : q.elastic_trial));
    EXPECT_EQ(bit_pattern(sel.suction_increment_in_use),
              bit_pattern(c.suction_increment_in_use ? q.ds : 0.0));
  }

  // The whole call returns on the chosen set first: its block is written, and no block of a set
  // that comes before it in the order coupled, seg, yield.
  const outcome o = run(in);
  switch (c.active_set) {
    case equation_set::none:
      EXPECT_EQ(o.yield_mode, yield_modes::elastic);
      EXPECT_FALSE(o.blocks.yield || o.blocks.seg || o.blocks.coupled);
      break;
    case equation_set::yield_set:
      EXPECT_TRUE(o.blocks.yield);
      EXPECT_FALSE(o.blocks.seg || o.blocks.coupled);
      break;
    case equation_set::seg_set:
      EXPECT_TRUE(o.blocks.seg);
      EXPECT_FALSE(o.blocks.coupled);
      EXPECT_EQ(bit_pattern(seg_block.S_seg_start), bit_pattern(q.S));
      break;
    case equation_set::coupled_set:
      EXPECT_TRUE(o.blocks.coupled);
      EXPECT_TRUE(same_stress(coupled_block.trial_stress, sel.trial_stress));
      EXPECT_EQ(bit_pattern(coupled_block.P_star_Y0_start), bit_pattern(q.P));
      EXPECT_EQ(bit_pattern(coupled_block.S_seg_start), bit_pattern(q.S));
      EXPECT_EQ(bit_pattern(coupled_block.suction_increment), bit_pattern(q.ds));
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, Selection, ::testing::ValuesIn(selection_cases),
                         [](const ::testing::TestParamInfo<selection_case>& info) {
                           return info.param.name;
                         });

TEST(Selection, SuctionNotRisingLeavesTheElasticTrialAsTheSuctionTrial) {
  const stress_update_input in = frozen_soil_step(55.0, 0.0, 1e-3);
  const step_quantities q = quantities_of_step(in);
  std::int32_t yield_mode = -1;
  const mechanism_selection sel = select_mechanism(in, q, yield_mode);
  EXPECT_TRUE(same_stress(sel.suction_trial, q.elastic_trial));
}

// The quantities of a step and the suction-corrected trials as the model defines them, one per line
// in the model's order of operations, to be compared bit for bit.
struct reference_step {
  step_quantities q;
  double suction_trial_A[6];
  double suction_trial_B[6];
  double elastic_result[6];  // before the scaling back
};

double D_times(const double* D, int i, const double* v) {
  double sum = D[6 * i] * v[0];
  for (int j = 1; j < 6; ++j) sum = sum + D[6 * i + j] * v[j];
  return sum;
}

reference_step reference(const stress_update_input& in) {
  reference_step r;
  step_quantities& q = r.q;
  q.U = 10.0 * in.P_at;
  q.s = in.suction / in.P_at / 10.0;
  q.ds = in.suction_increment / in.P_at / 10.0;
  q.S = in.S_seg_start / in.P_at / 10.0;
  q.P = in.P_star_Y0_start / in.P_at / 10.0;
  q.pc = in.p_star_c / in.P_at / 10.0;
  q.G0 = in.G_0 / in.P_at / 10.0;
  for (int i = 0; i < 6; ++i) q.sigma0[i] = in.stress_start[i] / in.P_at / 10.0;
  q.E_f = in.E_fRef / in.P_at / 10.0 - (in.temperature - in.T_Ref) * (in.E_fIncr / in.P_at / 10.0);
  q.beta = (in.beta * 10.0) * in.P_at;
  q.w = in.ice_weight;
  q.e = in.void_ratio;
  q.G = q.G0 * (1.0 - q.w) + (0.5 * q.E_f / (1.0 + in.nu_f)) * q.w;
  q.K = ((1.0 + q.e) / in.kappa_0) * q.P * (1.0 - q.w) + (q.E_f / 3.0 / (1.0 - 2.0 * in.nu_f)) * q.w;
  q.kappa_eff = q.P * ((1.0 + q.e) / q.K);
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) {
      double D = 0.0;
      if (i < 3 && j < 3) D = i == j ? 1.3333333333333333 * q.G + q.K : q.K - 0.6666666666666666 * q.G;
      if (i >= 3 && i == j) D = q.G;
      q.D[6 * i + j] = D;
    }
  }
  q.kappa_s_liquid = in.kappa_s * (1.0 - q.w);
  q.Q = q.kappa_s_liquid / (3.0 * (0.1 + q.s) * (1.0 + q.e));
  for (int i = 0; i < 6; ++i) q.elastic_trial[i] = q.sigma0[i] + D_times(q.D, i, in.strain_increment);
  const double lambda = in.lambda_0 * ((1.0 - in.r) * numerics::exp(-(q.beta * q.s)) + in.r);
  q.surface.a = (in.lambda_0 - q.kappa_eff) / (lambda - q.kappa_eff);
  q.surface.P = q.P;
  q.surface.p0 = q.pc * numerics::pow(q.P / q.pc, q.surface.a);
  q.surface.C = numerics::pow(1.0 - q.w, in.m);

  const double delta[6] = {1, 1, 1, 0, 0, 0};
  double Q_delta[6];
  double strain[6];
  for (int j = 0; j < 6; ++j) {
    Q_delta[j] = q.Q * delta[j];
    strain[j] = in.strain_increment[j] - q.Q * q.ds * delta[j];
  }
  const double R = (1.0 - q.w) * (q.kappa_s_liquid + in.lambda_s);
  for (int i = 0; i < 6; ++i) {
    r.suction_trial_A[i] = q.elastic_trial[i] - D_times(q.D, i, Q_delta) * q.ds;
    r.suction_trial_B[i] = q.elastic_trial[i] +
                           D_times(q.D, i, delta) * q.ds * R / (3.0 * (1.0 + q.e) * (0.1 + q.s)) -
                           D_times(q.D, i, Q_delta) * q.ds;
    r.elastic_result[i] = q.sigma0[i] + D_times(q.D, i, strain);
  }
  return r;
}

// Steps of a fixed-seed random table around the frozen-soil point, with every input off the round
// values at which different orders of operations would happen to agree.
TEST(StressUpdate, FollowsTheModelsOrderOfOperationsBitForBit) {
  constexpr std::uint64_t seed = 20240611;
  std::mt19937_64 random(seed);
  const auto uniform = [&](double low, double high) {
    return low + (high - low) * (static_cast<double>(random() >> 11) * 0x1.0p-53);
  };
  int elastic_steps = 0;
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed << ", trial " << trial);
    stress_update_input in = testing::frozen_soil_stress_update_input();
    for (double& d : in.strain_increment) d = uniform(-2e-4, 2e-4);
    for (int i = 0; i < 6; ++i) in.stress_start[i] = i < 3 ? uniform(20.0, 300.0) : uniform(-30.0, 30.0);
    in.suction = uniform(0.0, 150.0);
    in.suction_increment = uniform(-40.0, 40.0);
    in.S_seg_start = uniform(10.0, 120.0);
    in.P_star_Y0_start = uniform(150.0, 600.0);
    in.ice_weight = uniform(0.0, 0.95);
    in.temperature = uniform(-12.0, -0.5);
    in.void_ratio = uniform(0.4, 1.2);
    in.nu_f = uniform(0.25, 0.35);
    in.P_at = uniform(95.0, 105.0);
    in.beta = uniform(1e-4, 1e-3);

    const reference_step r = reference(in);
    const step_quantities q = quantities_of_step(in);
    ASSERT_EQ(std::memcmp(&q, &r.q, sizeof q), 0);
    std::int32_t yield_mode = -1;
    const mechanism_selection sel = select_mechanism(in, q, yield_mode);
    const bool branch_A = q.s < q.S || q.ds <= 0.0;
    const double* suction_trial = branch_A ? r.suction_trial_A : r.suction_trial_B;
    if (mean_stress(suction_trial) >= 1e-10) {
      EXPECT_TRUE(same_stress(sel.suction_trial, suction_trial));
    }
    if (yield_mode == yield_modes::elastic) {
      ++elastic_steps;
      const outcome o = run(in);
      for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(bit_pattern(o.out.stress_end[i]), bit_pattern(r.elastic_result[i] * q.U))
            << "component " << i + 1;
      }
    }
  }
  EXPECT_GT(elastic_steps, 20);
}

// The elastic result is sigma0 + D (strain - Q ds delta) in stress_unit, times 10 * P_at: the
// moduli, the suction strain and the unit change each leave their bits in it.
TEST(StressUpdate, ElasticStepThroughTheUnitChange) {
  stress_update_input in = frozen_soil_step(20.0, -10.0);
  const std::array<double, 6> strain{2e-5, -1e-5, 5e-6, 3e-5, -2e-5, 1e-5};
  std::copy(strain.begin(), strain.end(), in.strain_increment);
  const outcome o = run(in, 7);

  ASSERT_EQ(o.yield_mode, yield_modes::elastic);
  const testing::model_point pt = testing::frozen_soil_model_point(20.0, -10.0, 0.4);
  const double U = 10.0 * in.P_at;
  const double Q = pt.q.kappa_s_liquid / (3.0 * (0.1 + pt.q.s) * (1.0 + pt.q.e));
  const double delta[6] = {1, 1, 1, 0, 0, 0};
  for (int i = 0; i < 6; ++i) {
    double D_strain = 0.0;
    for (int j = 0; j < 6; ++j)
      D_strain = D_strain + pt.q.D[6 * i + j] * (strain[j] - Q * pt.q.ds * delta[j]);
    EXPECT_EQ(bit_pattern(o.out.stress_end[i]), bit_pattern((pt.q.sigma0[i] + D_strain) * U))
        << "component " << i + 1;
  }
  EXPECT_EQ(bit_pattern(o.out.P_star_Y0_end), bit_pattern(in.P_star_Y0_start / in.P_at / 10.0 * U));
  EXPECT_EQ(bit_pattern(o.out.S_seg_end), bit_pattern(in.S_seg_start / in.P_at / 10.0 * U));
  EXPECT_NEAR(o.out.P_star_Y0_end, in.P_star_Y0_start, 1e-12);
  // An elastic step touches neither failure_code nor substep_limit nor a block.
  EXPECT_EQ(o.failure_code, 7);
  EXPECT_EQ(o.substep_limit, limit_left_before);
  EXPECT_FALSE(o.blocks.yield || o.blocks.seg || o.blocks.coupled);
}

// Only the mean of the suction-corrected trial is tested, strictly below 1e-10, and the reset puts
// back all six components of the start stress; the elastic result never sees it.
TEST(StressUpdate, MeanStressResetStrictlyBelow1e10) {
  const struct {
    double normal_stress;  // host units with P_at = 1, so that the mean is known to the last bit
    bool reset;
  } cases[] = {{1e-9, false}, {9.999999999999996e-10, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reset ? "just below" : "exactly 1e-10");
    stress_update_input in = frozen_soil_step(20.0, 0.0);
    in.P_at = 1.0;
    for (int i = 0; i < 3; ++i) in.stress_start[i] = c.normal_stress;
    in.strain_increment[3] = 1e-6;
    const step_quantities q = quantities_of_step(in);
    ASSERT_EQ(mean_stress(q.elastic_trial) < 1e-10, c.reset);
    ASSERT_EQ(mean_stress(q.elastic_trial) == 1e-10, !c.reset);
    ASSERT_NE(q.elastic_trial[3], q.sigma0[3]);

    std::int32_t yield_mode = -1;
    const mechanism_selection sel = select_mechanism(in, q, yield_mode);
    EXPECT_TRUE(same_stress(sel.suction_trial, c.reset ? q.sigma0 : q.elastic_trial));
    EXPECT_EQ(yield_mode, yield_modes::elastic);
    const outcome o = run(in);
    EXPECT_EQ(bit_pattern(o.out.stress_end[3]), bit_pattern((q.sigma0[3] + q.G * 1e-6) * q.U));
  }
}

}  // namespace
}  // namespace permalith::model
