// The stress update: the selection row by row, the elastic result through the unit change, the
// mean-stress reset, the return mapping's transitions and outcomes, acceptance, scratch, and the results
// that are no result: unsettled solves and non-finite or collapsed states.
#include "model/stress_update.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "model/coupled_set.h"
#include "model/seg_set.h"
#include "model/yield_set.h"
#include "model/yield_surface.h"
#include "support/bit_pattern.h"
#include "support/frozen_soil_model.h"

namespace permalith::model {
namespace {

using testing::bit_pattern;

bool same_stress(const double* a, const double* b) { return std::memcmp(a, b, 6 * sizeof(double)) == 0; }

// A host stress-like value of the step in stress_unit, as the stress update divides it.
double in_stress_unit_of(const stress_update_input& in, double value) { return value / in.P_at / 10.0; }

// F at a stress in stress_unit with the step's own suction, kappa_eff, beta and ice weight.
double F_of_step(const stress_update_input& in, const step_quantities& q, const double* stress, double P) {
  return yield_function(stress, q.s, in.k_t, in.M, in.m, q.pc, P, in.lambda_0, q.kappa_eff, in.r, q.beta,
                        q.w);
}

// The blocks are filled with a pattern that no fill leaves, so that a test can tell which ones a
// call wrote.
constexpr unsigned char poison = 0xA5;

struct blocks_written {
  bool yield;
  bool seg;
  bool coupled;
};

bool untouched(const double& field) {
  unsigned char bytes[sizeof field];
  std::memcpy(bytes, &field, sizeof field);
  for (const unsigned char b : bytes) {
    if (b != poison) return false;
  }
  return true;
}

blocks_written written_blocks() {
  return {!untouched(yield_block.suction), !untouched(seg_block.suction), !untouched(coupled_block.suction)};
}

// What the caller finds after a call. The outputs start as a value that no step produces, and
// substep_limit as one that the stress update never writes.
constexpr double left_by_caller = -1234.5;
constexpr std::int32_t limit_left_before = -7;

struct outcome {
  stress_update_output out;
  std::int32_t yield_mode;
  std::int32_t failure_code;
  std::int32_t substep_limit;
  blocks_written blocks;
};

outcome run(const stress_update_input& in, std::int32_t failure_code = 0) {
  std::memset(&yield_block, poison, sizeof yield_block);
  std::memset(&seg_block, poison, sizeof seg_block);
  std::memset(&coupled_block, poison, sizeof coupled_block);
  substep_limit = limit_left_before;
  outcome o;
  o.out.P_star_Y0_end = left_by_caller;
  o.out.S_seg_end = left_by_caller;
  for (double& v : o.out.stress_end) v = left_by_caller;
  o.yield_mode = -1;
  o.failure_code = failure_code;
  stress_update(in, o.out, o.yield_mode, o.failure_code);
  o.substep_limit = substep_limit;
  o.blocks = written_blocks();
  return o;
}

// The frozen-soil point (100 kPa isotropic, P_star_Y0 200 kPa, S_seg 50 kPa, suction 20 kPa, ice
// weight 0.6) with the suction at the end of the step, its increment and the first strain
// component changed (host units, compression-positive).
stress_update_input frozen_soil(double suction, double suction_increment, double axial_strain = 0.0) {
  stress_update_input in = testing::frozen_soil_stress_update_input();
  in.suction = suction;
  in.suction_increment = suction_increment;
  in.strain_increment[0] = axial_strain;
  return in;
}

// A looser point: 50 kPa isotropic with P_star_Y0 100 kPa.
stress_update_input loose_soil(double suction, double suction_increment, double axial_strain) {
  stress_update_input in = frozen_soil(suction, suction_increment, axial_strain);
  for (int i = 0; i < 3; ++i) in.stress_start[i] = 50.0;
  in.P_star_Y0_start = 100.0;
  return in;
}

// A stress on the tensile apex of the yield surface, where F is exactly 0: with P_at = 1 the unit
// change is exact, p = -0.25 and the suction shift k_t * s = 0.5 * 0.5 = 0.25 cancel, and q = 0.
// The small suction rise leaves the suction-corrected trial in tension, where the mean-stress reset
// puts the start stress back.
stress_update_input on_the_tensile_apex(double S_seg_start) {
  stress_update_input in = frozen_soil(5.0, 1e-3);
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
    {"A_suction_trial_inside_is_elastic", [] { return frozen_soil(20.0, 0.0); }, F_at::negative,
     F_at::not_evaluated, 0, equation_set::none, false, false},
    // Wetting from 220 kPa: the swelling that the suction loss releases carries the stress out.
    {"A_only_the_suction_strain_carries_it_out", [] { return frozen_soil(20.0, -200.0); }, F_at::positive,
     F_at::negative, 1, equation_set::yield_set, true, false},
    {"A_elastic_trial_outside", [] { return frozen_soil(20.0, 10.0, 1e-3); }, F_at::positive, F_at::positive,
     1, equation_set::yield_set, false, true},
    {"A_elastic_trial_exactly_on_the_surface", [] { return on_the_tensile_apex(10.0); }, F_at::zero,
     F_at::zero, 1, equation_set::yield_set, true, false},
    {"A_suction_at_the_threshold_not_rising", [] { return frozen_soil(55.0, 0.0, 1e-3); }, F_at::positive,
     F_at::positive, 1, equation_set::yield_set, false, true},
    {"A_suction_on_the_threshold_falling", [] { return frozen_soil(50.0, -10.0); }, F_at::negative,
     F_at::not_evaluated, 0, equation_set::none, false, false},
    {"B_suction_trial_inside", [] { return frozen_soil(55.0, 10.0); }, F_at::negative, F_at::not_evaluated, 2,
     equation_set::seg_set, false, true},
    {"B_suction_on_the_threshold_rising", [] { return frozen_soil(50.0, 10.0); }, F_at::negative,
     F_at::not_evaluated, 2, equation_set::seg_set, false, true},
    {"B_elastic_trial_inside", [] { return frozen_soil(80.0, 35.0); }, F_at::positive, F_at::negative, 2,
     equation_set::seg_set, false, true},
    {"B_elastic_trial_outside", [] { return frozen_soil(55.0, 10.0, 1e-3); }, F_at::positive, F_at::positive,
     3, equation_set::coupled_set, false, true},
    {"B_elastic_trial_exactly_on_the_surface", [] { return on_the_tensile_apex(4.0); }, F_at::zero,
     F_at::zero, 3, equation_set::coupled_set, false, true},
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
      EXPECT_EQ(o.yield_mode, 0);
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
  const stress_update_input in = frozen_soil(55.0, 0.0, 1e-3);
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
    if (yield_mode == 0) {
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
  stress_update_input in = frozen_soil(20.0, -10.0);
  const std::array<double, 6> strain{2e-5, -1e-5, 5e-6, 3e-5, -2e-5, 1e-5};
  std::copy(strain.begin(), strain.end(), in.strain_increment);
  const outcome o = run(in, 7);

  ASSERT_EQ(o.yield_mode, 0);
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
    stress_update_input in = frozen_soil(20.0, 0.0);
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
    EXPECT_EQ(yield_mode, 0);
    const outcome o = run(in);
    EXPECT_EQ(bit_pattern(o.out.stress_end[3]), bit_pattern((q.sigma0[3] + q.G * 1e-6) * q.U));
  }
}

// The states of the return mapping: the frozen-soil point, or the looser one, driven by a suction
// rise past the threshold of 50 kPa, by wetting, or by axial compression.
class ReturnMapping : public ::testing::Test {
 protected:
  static double F_of_result(const stress_update_input& in, const outcome& o) {
    const step_quantities q = quantities_of_step(in);
    std::array<double, 6> stress;
    for (int i = 0; i < 6; ++i) stress[i] = o.out.stress_end[i] / q.U;
    return F_of_step(in, q, stress.data(), o.out.P_star_Y0_end / q.U);
  }
};

TEST_F(ReturnMapping, CoupledSetAccepted) {
  const stress_update_input in = frozen_soil(55.0, 10.0, 1e-3);
  const outcome o = run(in);
  EXPECT_EQ(o.yield_mode, 3);
  EXPECT_EQ(o.failure_code, 0);
  EXPECT_EQ(o.substep_limit, limit_left_before);
  EXPECT_TRUE(o.blocks.coupled);
  EXPECT_FALSE(o.blocks.seg || o.blocks.yield);
  // At the solution the threshold stands at the suction and the stress on the yield surface.
  EXPECT_NEAR(o.out.S_seg_end, 55.0, 1e-9);
  EXPECT_NEAR(F_of_result(in, o), 0.0, 1e-12);
  EXPECT_NE(o.out.P_star_Y0_end, in.P_star_Y0_start);
}

TEST_F(ReturnMapping, CoupledSetWithNegativePlasticMultiplierFallsBackToTheSegSet) {
  const stress_update_input in = loose_soil(55.0, 10.0, -1e-4);
  const outcome o = run(in);
  EXPECT_EQ(o.yield_mode, 2);
  EXPECT_EQ(o.failure_code, 0);
  EXPECT_TRUE(o.blocks.coupled && o.blocks.seg);
  EXPECT_FALSE(o.blocks.yield);
  // The seg set starts from the same threshold the coupled set started from.
  EXPECT_EQ(bit_pattern(seg_block.S_seg_start), bit_pattern(coupled_block.S_seg_start));
  EXPECT_NEAR(o.out.S_seg_end, 55.0, 1e-9);
  EXPECT_LT(F_of_result(in, o), 0.0);
}

TEST_F(ReturnMapping, SegResultInsideTheYieldSurfaceEndsTheStep) {
  const stress_update_input in = frozen_soil(55.0, 10.0);
  const outcome o = run(in);
  EXPECT_EQ(o.yield_mode, 2);
  EXPECT_EQ(o.failure_code, 0);
  EXPECT_EQ(o.substep_limit, limit_left_before);
  EXPECT_TRUE(o.blocks.seg);
  EXPECT_FALSE(o.blocks.coupled || o.blocks.yield);
  EXPECT_NEAR(o.out.S_seg_end, 55.0, 1e-9);
  // The threshold mechanism's strain, -1/3 of its multiplier in each normal direction, lowers
  // P_star_Y0 and compresses the soil elastically.
  EXPECT_LT(o.out.P_star_Y0_end, in.P_star_Y0_start);
  EXPECT_GT(o.out.stress_end[0], in.stress_start[0]);
  EXPECT_LT(F_of_result(in, o), 0.0);
}

TEST_F(ReturnMapping, SegResultOutsideHandsOverToTheYieldSet) {
  const stress_update_input in = frozen_soil(80.0, 35.0);
  const step_quantities q = quantities_of_step(in);
  const outcome o = run(in);
  EXPECT_EQ(o.yield_mode, 3);
  EXPECT_EQ(o.failure_code, 0);
  EXPECT_TRUE(o.blocks.seg && o.blocks.yield);
  EXPECT_FALSE(o.blocks.coupled);
  // The yield set starts from the seg stress, outside the surface of the seg's P_star_Y0, with no
  // further suction strain; D and kappa_eff stay those of the step's start.
  EXPECT_EQ(bit_pattern(yield_block.suction_increment), bit_pattern(0.0));
  EXPECT_LT(yield_block.P_star_Y0_start, q.P);
  EXPECT_GE(F_of_step(in, q, yield_block.trial_stress, yield_block.P_star_Y0_start), 0.0);
  EXPECT_EQ(bit_pattern(yield_block.kappa_eff), bit_pattern(q.kappa_eff));
  EXPECT_EQ(std::memcmp(yield_block.stiffness, q.D, sizeof q.D), 0);
  EXPECT_NEAR(F_of_result(in, o), 0.0, 1e-12);
  // With the threshold already at the suction (80 kPa) the update leaves max(one atmosphere, 80 kPa).
  EXPECT_EQ(bit_pattern(o.out.S_seg_end), bit_pattern(0.1 * q.U));
}

TEST_F(ReturnMapping, YieldSetStepEndsOnTheSurfaceWithTheThresholdUpdated) {
  const stress_update_input in = frozen_soil(20.0, 10.0, 1e-3);
  const outcome o = run(in);
  EXPECT_EQ(o.yield_mode, 1);
  EXPECT_EQ(o.failure_code, 0);
  EXPECT_EQ(o.substep_limit, limit_left_before);
  EXPECT_NEAR(F_of_result(in, o), 0.0, 1e-12);
  EXPECT_GT(o.out.P_star_Y0_end, in.P_star_Y0_start);
  EXPECT_GE(o.out.S_seg_end, 0.1 * (10.0 * in.P_at));
  EXPECT_GE(o.out.S_seg_end, in.suction);
}

// Wetting of the looser point with a small axial extension: from the elastic trial, in tension,
// the yield set finds a negative plastic multiplier; from the suction-corrected trial a positive one.
TEST_F(ReturnMapping, NegativePlasticMultiplierRetriesFromTheSuctionCorrectedTrial) {
  const stress_update_input in = loose_soil(20.0, -100.0, -1e-4);
  const step_quantities q = quantities_of_step(in);
  std::int32_t yield_mode = -1;
  const mechanism_selection sel = select_mechanism(in, q, yield_mode);
  ASSERT_TRUE(same_stress(sel.trial_stress, q.elastic_trial));
  ASSERT_NE(sel.suction_increment_in_use, 0.0);

  const outcome o = run(in);
  EXPECT_EQ(o.yield_mode, 1);
  EXPECT_EQ(o.failure_code, 0);
  EXPECT_EQ(o.substep_limit, limit_left_before);
  EXPECT_TRUE(same_stress(yield_block.trial_stress, sel.suction_trial));
  EXPECT_EQ(bit_pattern(yield_block.suction_increment), bit_pattern(0.0));
  EXPECT_NEAR(F_of_result(in, o), 0.0, 1e-12);
}

// A caller that passes a non-zero failure_code gets code 3 at the first negative multiplier: the
// yield set ran once, from the elastic trial.
TEST_F(ReturnMapping, NonZeroFailureCodeOnEntryMakesTheFirstNegativeMultiplierFinal) {
  const stress_update_input in = loose_soil(20.0, -100.0, -1e-4);
  const step_quantities q = quantities_of_step(in);
  const outcome o = run(in, 1);
  EXPECT_EQ(o.failure_code, 3);
  EXPECT_EQ(o.substep_limit, 5000);
  EXPECT_TRUE(same_stress(yield_block.trial_stress, q.elastic_trial));
  EXPECT_EQ(bit_pattern(yield_block.suction_increment), bit_pattern(q.ds));
}

// A heavily frozen point (ice weight 0.95) whose plastic potential barely feels the ice (gamma
// 0.03) while its yield surface reaches far along the mean-stress axis (m 2): from this trial the
// yield set has only a negative multiplier, and the retry, with no suction change, finds it again.
TEST_F(ReturnMapping, SecondNegativeMultiplierFailsWithCode3AndLimit5000) {
  stress_update_input in = frozen_soil(33.0, 0.0, 1e-3);
  for (int i = 0; i < 3; ++i) in.stress_start[i] = 150.0;
  in.strain_increment[3] = 1e-3;
  in.ice_weight = 0.95;
  in.gamma = 0.03;
  in.m = 2.0;
  in.M = 2.0;
  in.S_seg_start = 55.0;
  const outcome o = run(in);
  EXPECT_EQ(o.yield_mode, 1);
  EXPECT_EQ(o.failure_code, 3);
  EXPECT_EQ(o.substep_limit, 5000);
  // Scratch: the trial of the last pass, unscaled; P_star_Y0_end and S_seg_end as the caller left them.
  EXPECT_TRUE(same_stress(o.out.stress_end, yield_block.trial_stress));
  EXPECT_EQ(o.out.P_star_Y0_end, left_by_caller);
  EXPECT_EQ(o.out.S_seg_end, left_by_caller);
}

TEST(Acceptance, RatioOfTheNormsAtMostOneHundredthAndNotNaN) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::array<double, 2> x{100.0, 0.0};
  const std::array<double, 2> zero{0.0, 0.0};
  ASSERT_EQ(std::sqrt(1.0) / std::sqrt(100.0 * 100.0), 0.01);
  ASSERT_GT(std::sqrt(1.0000000000000004) / 100.0, 0.01);
  const struct {
    const char* name;
    double residual_sum_of_squares;
    const std::array<double, 2>& x;
    bool accepted;
  } cases[] = {
      {"ratio exactly 0.01", 1.0, x, true}, {"ratio just above 0.01", 1.0000000000000004, x, false},
      {"exact solution", 0.0, x, true},     {"zero solution with zero residual", 0.0, zero, false},
      {"zero solution", 1.0, zero, false},  {"NaN residual", nan, x, false},
      {"infinite residual", inf, x, false}, {"NaN in the solution", 1.0, {nan, 100.0}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(solution_accepted(c.residual_sum_of_squares, c.x.data(), 2), c.accepted) << c.name;
  }
}

// With the suction rising to 0 from below and a threshold of 0 the seg set's solution is (0, 0),
// exact and yet of norm 0: both solves are rejected.
TEST_F(ReturnMapping, ZeroSolutionIsNeverAccepted) {
  stress_update_input in = frozen_soil(0.0, 10.0);
  in.S_seg_start = 0.0;
  const outcome o = run(in);
  EXPECT_EQ(o.yield_mode, 2);
  EXPECT_EQ(o.failure_code, 4);
  EXPECT_EQ(o.substep_limit, 1000);
}

// lambda_0 = kappa_0 leaves no range for plastic hardening: the hardening factor h is infinite, and
// neither solver solves a yield or coupled set. What a failure leaves in the outputs is scratch in
// stress_unit.
TEST_F(ReturnMapping, FailureOnTheFirstPassLeavesItsTrialInStressEnd) {
  stress_update_input in = frozen_soil(20.0, 10.0, 1e-3);
  in.kappa_0 = in.lambda_0;
  const step_quantities q = quantities_of_step(in);
  const outcome o = run(in);
  EXPECT_EQ(o.yield_mode, 1);
  EXPECT_EQ(o.failure_code, 1);
  EXPECT_EQ(o.substep_limit, 1000);
  EXPECT_TRUE(same_stress(o.out.stress_end, q.elastic_trial));
  EXPECT_EQ(o.out.P_star_Y0_end, left_by_caller);
  EXPECT_EQ(o.out.S_seg_end, left_by_caller);
}

// A suction rising onto 0 past a negative threshold: the seg set puts the threshold at the suction,
// exactly 0, and its result lies outside the yield surface. The yield set's threshold update then has
// 0 / 0 in 1 - s / S, so the yield set fails and yield_mode keeps the 3 of the hand-over.
TEST_F(ReturnMapping, FailureOfTheYieldSetAfterTheSegSetKeepsYieldMode3) {
  stress_update_input in = frozen_soil(0.0, 35.0);
  in.S_seg_start = -1.0;
  const outcome o = run(in);
  EXPECT_EQ(o.yield_mode, 3);
  EXPECT_EQ(o.failure_code, 1);
  EXPECT_EQ(o.substep_limit, 1000);
  EXPECT_TRUE(o.blocks.seg && o.blocks.yield);
  EXPECT_EQ(bit_pattern(seg_block.S_seg_start), bit_pattern(in_stress_unit_of(in, -1.0)));
  EXPECT_FALSE(std::isfinite(o.out.S_seg_end));
}

// Without a range for plastic hardening (lambda_0 = kappa_0) the hardening factor h is infinite: with
// the suction rising exactly onto the threshold the seg set's multiplier is 0 and P_star_Y0 = P exp(0 *
// inf) is NaN; just past it P exp(-inf) is 0, a yield surface of no size. Neither is a result: the seg
// set fails before its consistency test.
TEST_F(ReturnMapping, SegResultWithoutAHardeningRangeFails) {
  for (const double suction : {50.0, 50.5}) {
    SCOPED_TRACE(::testing::Message() << "suction " << suction);
    stress_update_input in = frozen_soil(suction, 10.0);
    in.P_at = 1.0;
    in.kappa_0 = in.lambda_0;
    const outcome o = run(in);
    EXPECT_EQ(o.yield_mode, 2);
    EXPECT_EQ(o.failure_code, 4);
    EXPECT_EQ(o.substep_limit, 1000);
    EXPECT_TRUE(o.blocks.seg);
    EXPECT_FALSE(o.blocks.yield);
    EXPECT_TRUE(std::isnan(o.out.P_star_Y0_end) || o.out.P_star_Y0_end == 0.0);
  }
}

// After an accepted yield-set step the threshold update divides by the current S_seg and scales it
// exponentially: a threshold of 0, or a tiny one under a falling suction, overflows, and the step fails
// as the yield set's failure instead of returning an infinite S_seg. A small threshold with a finite
// update is a result.
TEST_F(ReturnMapping, YieldSetStepWithoutAFiniteThresholdUpdateFails) {
  const struct {
    double S_seg_start;
    double suction_increment;
    std::int32_t failure_code;
  } cases[] = {{0.0, 0.0, 1}, {1e-12, -1.0, 1}, {1e-3, 0.0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "S_seg " << c.S_seg_start << ", suction increment " << c.suction_increment);
    stress_update_input in = frozen_soil(20.0, c.suction_increment, 1e-3);
    in.S_seg_start = c.S_seg_start;
    const outcome o = run(in);
    EXPECT_EQ(o.yield_mode, 1);
    EXPECT_EQ(o.failure_code, c.failure_code);
    if (c.failure_code == 0) {
      EXPECT_EQ(o.substep_limit, limit_left_before);
      EXPECT_TRUE(std::isfinite(o.out.S_seg_end));
    } else {
      EXPECT_EQ(o.substep_limit, 1000);
      EXPECT_FALSE(std::isfinite(o.out.S_seg_end));
    }
  }
}

// A solve counts only when Newton's stop test ended it or its last residual stayed within 1000 times
// the tolerance; a NaN never settles.
TEST(SolveSettled, StopTestOrStagnationWithinTheAllowance) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double tol = 1e-10 + 1e-15;
  const struct {
    const char* name;
    numerics::solve_report report;
    bool settled;
  } cases[] = {
      {"stop test met", {true, 0.5 * tol, tol, 4}, true},
      {"limit, far from a root", {false, 1e-3, tol, 100}, false},
      {"limit, within the allowance", {false, 5e-8, tol, 100}, true},
      {"limit, at the allowance", {false, 1000.0 * tol, tol, 100}, true},
      {"limit, just past the allowance", {false, std::nextafter(1000.0 * tol, 1.0), tol, 100}, false},
      {"limit, NaN residual", {false, nan, tol, 100}, false},
      {"limit, NaN tolerance", {false, 1e-20, nan, 100}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(solve_settled(c.report), c.settled) << c.name;
}

}  // namespace
}  // namespace permalith::model
