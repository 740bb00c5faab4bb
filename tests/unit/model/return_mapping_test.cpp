// The return mapping: its outcomes case by case with what each leaves in the records and outputs, results
// that are no result (unsettled, non-finite or collapsed), and the acceptance and settling of a solve.
#include "model/return_mapping.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "model/coupled_set.h"
#include "model/seg_set.h"
#include "model/yield_set.h"
#include "support/bit_pattern.h"
#include "support/equation_set_checks.h"
#include "support/frozen_soil_model.h"
#include "support/stress_update_calls.h"

namespace permalith::model {
namespace {

using testing::bit_pattern;
using testing::blocks_written;
using testing::F_of_step;
using testing::frozen_soil_step;
using testing::left_by_caller;
using testing::limit_left_before;
using testing::loose_soil_step;
using testing::outcome;
using testing::run;
using testing::same_stress;
using namespace failure_codes;

// F at the result, taken back into stress_unit.
double F_of_result(const stress_update_input& in, const outcome& o) {
  const step_quantities q = quantities_of_step(in);
  std::array<double, 6> stress;
  for (int i = 0; i < 6; ++i) stress[i] = o.out.stress_end[i] / q.U;
  return F_of_step(in, q, stress.data(), o.out.P_star_Y0_end / q.U);
}

// A host stress-like value of the step in stress_unit, as the stress update divides it.
double in_stress_unit_of(const stress_update_input& in, double value) { return value / in.P_at / 10.0; }

// A state of the return mapping (the frozen-soil point, or the looser one, driven by a suction rise
// past the threshold of 50 kPa, by wetting, or by axial compression), how the call ends, which records
// it fills, and the case's own checks of the results or the scratch.
struct return_case {
  const char* name;
  stress_update_input (*state)();
  std::int32_t failure_code_on_entry;
  std::int32_t yield_mode;
  std::int32_t failure_code;
  std::int32_t substep_limit;  // limit_left_before where the call does not fail
  blocks_written blocks;
  void (*check)(const stress_update_input& in, const outcome& o);
};

constexpr blocks_written yield_only{.yield = true, .seg = false, .coupled = false};
constexpr blocks_written seg_only{.yield = false, .seg = true, .coupled = false};
constexpr blocks_written seg_then_yield{.yield = true, .seg = true, .coupled = false};

// A heavily frozen point (ice weight 0.95) whose plastic potential barely feels the ice (gamma 0.03)
// while its yield surface reaches far along the mean-stress axis (m 2): from this trial the yield set
// has only a negative multiplier, and the retry, with no suction change, finds it again.
stress_update_input negative_multiplier_twice() {
  stress_update_input in = frozen_soil_step(33.0, 0.0, 1e-3);
  for (int i = 0; i < 3; ++i) in.stress_start[i] = 150.0;
  in.strain_increment[3] = 1e-3;
  in.ice_weight = 0.95;
  in.gamma = 0.03;
  in.m = 2.0;
  in.M = 2.0;
  in.S_seg_start = 55.0;
  return in;
}

// Without a range for plastic hardening (lambda_0 = kappa_0) the hardening factor h is infinite: with
// the suction rising exactly onto the threshold the seg set's multiplier is 0 and P_star_Y0 = P exp(0 *
// inf) is NaN; just past it P exp(-inf) is 0, a yield surface of no size.
stress_update_input without_hardening_range(double suction) {
  stress_update_input in = frozen_soil_step(suction, 10.0);
  in.P_at = 1.0;
  in.kappa_0 = in.lambda_0;
  return in;
}

// After an accepted yield-set step the threshold update divides by the current S_seg and scales it
// exponentially: a threshold of 0, or a tiny one under a falling suction, overflows.
stress_update_input yield_step_with_threshold(double S_seg_start, double suction_increment) {
  stress_update_input in = frozen_soil_step(20.0, suction_increment, 1e-3);
  in.S_seg_start = S_seg_start;
  return in;
}

// The results that a failure leaves: the trial of the last pass in stress_unit, P_star_Y0_end and
// S_seg_end as the caller left them.
void expect_scratch(const double* last_trial, const outcome& o) {
  EXPECT_TRUE(same_stress(o.out.stress_end, last_trial));
  EXPECT_EQ(o.out.P_star_Y0_end, left_by_caller);
  EXPECT_EQ(o.out.S_seg_end, left_by_caller);
}

// A failed threshold update ends the step as the yield set's failure instead of returning an infinite
// S_seg; a finite one is a result.
void expect_threshold_finite_only_on_success(const stress_update_input&, const outcome& o) {
  EXPECT_EQ(std::isfinite(o.out.S_seg_end), o.failure_code == success);
}

const return_case return_cases[] = {
    {"CoupledSetAccepted",
     [] { return frozen_soil_step(55.0, 10.0, 1e-3); },
     success,
     yield_modes::both,
     success,
     limit_left_before,
     {.yield = false, .seg = false, .coupled = true},
     [](const stress_update_input& in, const outcome& o) {
       // At the solution the threshold stands at the suction and the stress on the yield surface.
       EXPECT_NEAR(o.out.S_seg_end, 55.0, 1e-9);
       EXPECT_NEAR(F_of_result(in, o), 0.0, 1e-12);
       EXPECT_NE(o.out.P_star_Y0_end, in.P_star_Y0_start);
     }},
    {"CoupledSetWithNegativePlasticMultiplierFallsBackToTheSegSet",
     [] { return loose_soil_step(55.0, 10.0, -1e-4); },
     success,
     yield_modes::suction_threshold,
     success,
     limit_left_before,
     {.yield = false, .seg = true, .coupled = true},
     [](const stress_update_input& in, const outcome& o) {
       // The seg set starts from the same threshold the coupled set started from.
       EXPECT_EQ(bit_pattern(seg_block.S_seg_start), bit_pattern(coupled_block.S_seg_start));
       EXPECT_NEAR(o.out.S_seg_end, 55.0, 1e-9);
       EXPECT_LT(F_of_result(in, o), 0.0);
     }},
    {"SegResultInsideTheYieldSurfaceEndsTheStep", [] { return frozen_soil_step(55.0, 10.0); }, success,
     yield_modes::suction_threshold, success, limit_left_before, seg_only,
     [](const stress_update_input& in, const outcome& o) {
       EXPECT_NEAR(o.out.S_seg_end, 55.0, 1e-9);
       // The threshold mechanism's strain, -1/3 of its multiplier in each normal direction, lowers
       // P_star_Y0 and compresses the soil elastically.
       EXPECT_LT(o.out.P_star_Y0_end, in.P_star_Y0_start);
       EXPECT_GT(o.out.stress_end[0], in.stress_start[0]);
       EXPECT_LT(F_of_result(in, o), 0.0);
     }},
    {"SegResultOutsideHandsOverToTheYieldSet", [] { return frozen_soil_step(80.0, 35.0); }, success,
     yield_modes::both, success, limit_left_before, seg_then_yield,
     [](const stress_update_input& in, const outcome& o) {
       const step_quantities q = quantities_of_step(in);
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
     }},
    {"YieldSetStepEndsOnTheSurfaceWithTheThresholdUpdated", [] { return frozen_soil_step(20.0, 10.0, 1e-3); },
     success, yield_modes::yield_surface, success, limit_left_before, yield_only,
     [](const stress_update_input& in, const outcome& o) {
       EXPECT_NEAR(F_of_result(in, o), 0.0, 1e-12);
       EXPECT_GT(o.out.P_star_Y0_end, in.P_star_Y0_start);
       EXPECT_GE(o.out.S_seg_end, 0.1 * (10.0 * in.P_at));
       EXPECT_GE(o.out.S_seg_end, in.suction);
     }},
    // Wetting of the looser point with a small axial extension: from the elastic trial, in tension,
    // the yield set finds a negative plastic multiplier; from the suction-corrected trial a positive one.
    {"NegativePlasticMultiplierRetriesFromTheSuctionCorrectedTrial",
     [] { return loose_soil_step(20.0, -100.0, -1e-4); }, success, yield_modes::yield_surface, success,
     limit_left_before, yield_only,
     [](const stress_update_input& in, const outcome& o) {
       const step_quantities q = quantities_of_step(in);
       std::int32_t yield_mode = -1;
       const mechanism_selection sel = select_mechanism(in, q, yield_mode);
       ASSERT_TRUE(same_stress(sel.trial_stress, q.elastic_trial));
       ASSERT_NE(sel.suction_increment_in_use, 0.0);
       EXPECT_TRUE(same_stress(yield_block.trial_stress, sel.suction_trial));
       EXPECT_EQ(bit_pattern(yield_block.suction_increment), bit_pattern(0.0));
       EXPECT_NEAR(F_of_result(in, o), 0.0, 1e-12);
     }},
    // A caller that passes a non-zero failure_code gets negative_multiplier at the first negative
    // multiplier: the yield set ran once, from the elastic trial.
    {"NonZeroFailureCodeOnEntryMakesTheFirstNegativeMultiplierFinal",
     [] { return loose_soil_step(20.0, -100.0, -1e-4); }, yield_set_unsolved, yield_modes::yield_surface,
     negative_multiplier, substep_limit_after_negative_multiplier, yield_only,
     [](const stress_update_input& in, const outcome&) {
       const step_quantities q = quantities_of_step(in);
       EXPECT_TRUE(same_stress(yield_block.trial_stress, q.elastic_trial));
       EXPECT_EQ(bit_pattern(yield_block.suction_increment), bit_pattern(q.ds));
     }},
    {"SecondNegativeMultiplierFailsWithCode3AndLimit5000", negative_multiplier_twice, success,
     yield_modes::yield_surface, negative_multiplier, substep_limit_after_negative_multiplier, yield_only,
     [](const stress_update_input&, const outcome& o) { expect_scratch(yield_block.trial_stress, o); }},
    // With the suction rising to 0 from below and a threshold of 0 the seg set's solution is (0, 0),
    // exact and yet of norm 0: both solves are rejected.
    {"ZeroSolutionIsNeverAccepted",
     [] {
       stress_update_input in = frozen_soil_step(0.0, 10.0);
       in.S_seg_start = 0.0;
       return in;
     },
     success, yield_modes::suction_threshold, seg_set_unsolved, substep_limit_after_failure, seg_only,
     [](const stress_update_input&, const outcome&) {}},
    // lambda_0 = kappa_0 leaves no range for plastic hardening: the hardening factor h is infinite, and
    // neither solver solves a yield or coupled set.
    {"FailureOnTheFirstPassLeavesItsTrialInStressEnd",
     [] {
       stress_update_input in = frozen_soil_step(20.0, 10.0, 1e-3);
       in.kappa_0 = in.lambda_0;
       return in;
     },
     success, yield_modes::yield_surface, yield_set_unsolved, substep_limit_after_failure, yield_only,
     [](const stress_update_input& in, const outcome& o) {
       expect_scratch(quantities_of_step(in).elastic_trial, o);
     }},
    // A suction rising onto 0 past a negative threshold: the seg set puts the threshold at the suction,
    // exactly 0, and its result lies outside the yield surface. The yield set's threshold update then
    // has 0 / 0 in 1 - s / S, so the yield set fails and yield_mode keeps the both of the hand-over.
    {"FailureOfTheYieldSetAfterTheSegSetKeepsYieldMode3",
     [] {
       stress_update_input in = frozen_soil_step(0.0, 35.0);
       in.S_seg_start = -1.0;
       return in;
     },
     success, yield_modes::both, yield_set_unsolved, substep_limit_after_failure, seg_then_yield,
     [](const stress_update_input& in, const outcome& o) {
       EXPECT_EQ(bit_pattern(seg_block.S_seg_start), bit_pattern(in_stress_unit_of(in, -1.0)));
       EXPECT_FALSE(std::isfinite(o.out.S_seg_end));
     }},
    // Neither state without a hardening range is a result: the seg set fails before its consistency
    // test.
    {"SegResultWithoutAHardeningRangeFails_OntoTheThreshold", [] { return without_hardening_range(50.0); },
     success, yield_modes::suction_threshold, seg_set_unsolved, substep_limit_after_failure, seg_only,
     [](const stress_update_input&, const outcome& o) { EXPECT_TRUE(std::isnan(o.out.P_star_Y0_end)); }},
    {"SegResultWithoutAHardeningRangeFails_PastTheThreshold", [] { return without_hardening_range(50.5); },
     success, yield_modes::suction_threshold, seg_set_unsolved, substep_limit_after_failure, seg_only,
     [](const stress_update_input&, const outcome& o) { EXPECT_EQ(o.out.P_star_Y0_end, 0.0); }},
    {"YieldSetStepWithoutAFiniteThresholdUpdateFails_ThresholdOfZero",
     [] { return yield_step_with_threshold(0.0, 0.0); }, success, yield_modes::yield_surface,
     yield_set_unsolved, substep_limit_after_failure, yield_only, expect_threshold_finite_only_on_success},
    {"YieldSetStepWithoutAFiniteThresholdUpdateFails_TinyThresholdUnderAFallingSuction",
     [] { return yield_step_with_threshold(1e-12, -1.0); }, success, yield_modes::yield_surface,
     yield_set_unsolved, substep_limit_after_failure, yield_only, expect_threshold_finite_only_on_success},
    // An update that stays finite in stress_unit but passes the largest double on the way back to host
    // units is no result either.
    {"YieldSetStepWithoutAFiniteThresholdUpdateFails_FiniteOnlyInStressUnit",
     [] { return yield_step_with_threshold(2.04e-4, -1.0); }, success, yield_modes::yield_surface,
     yield_set_unsolved, substep_limit_after_failure, yield_only, expect_threshold_finite_only_on_success},
    {"YieldSetStepWithoutAFiniteThresholdUpdateFails_SmallThresholdIsAResult",
     [] { return yield_step_with_threshold(1e-3, 0.0); }, success, yield_modes::yield_surface, success,
     limit_left_before, yield_only, expect_threshold_finite_only_on_success},
};

class ReturnMapping : public ::testing::TestWithParam<return_case> {};

TEST_P(ReturnMapping, EndsAsItsCaseSays) {
  const return_case& c = GetParam();
  const stress_update_input in = c.state();
  const outcome o = run(in, c.failure_code_on_entry);
  EXPECT_EQ(o.yield_mode, c.yield_mode);
  EXPECT_EQ(o.failure_code, c.failure_code);
  EXPECT_EQ(o.substep_limit, c.substep_limit);
  EXPECT_EQ(o.blocks, c.blocks) << "yield " << o.blocks.yield << ", seg " << o.blocks.seg << ", coupled "
                                << o.blocks.coupled;
  c.check(in, o);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReturnMapping, ::testing::ValuesIn(return_cases),
                         [](const ::testing::TestParamInfo<return_case>& info) { return info.param.name; });

// The sets' own functions and the solve functions that the return mapping passes.
constexpr testing::equation_set yield_set_functions{yield_residual, yield_jacobian, yield_residual_b,
                                                    yield_jacobian_b, yield_set::size};
constexpr testing::equation_set yield_solve_functions{yield_solve_residual, yield_solve_jacobian,
                                                      yield_solve_residual_b, yield_solve_jacobian_b,
                                                      yield_set::size};
constexpr testing::equation_set coupled_set_functions{coupled_residual, coupled_jacobian, coupled_residual_b,
                                                      coupled_jacobian_b, coupled_set::size};
constexpr testing::equation_set coupled_solve_functions{coupled_solve_residual, coupled_solve_jacobian,
                                                        coupled_solve_residual_b, coupled_solve_jacobian_b,
                                                        coupled_set::size};

// Every fill sets the constants of its set's solve afresh and forgets the iterate that the solve
// functions last held: at the same x, after a fill for another liquid fraction, they give the residual
// of the new record.
TEST(RecordFill, SetsTheSolveAfreshAndForgetsTheLastIterate) {
  const struct {
    const char* name;
    void (*fill)(double liquid_fraction);
    testing::equation_set set;
    testing::equation_set solve;
    std::vector<double> x;
  } cases[] = {
      {"yield set",
       [](double liquid_fraction) {
         const auto pt = testing::frozen_soil_model_point(20.0, 10.0, liquid_fraction);
         testing::fill_yield_block(pt, testing::elastic_trial(pt, testing::loading_strain), pt.q.ds);
       },
       yield_set_functions,
       yield_solve_functions,
       {0.62, 0.39, 0.27, 0.032, -0.011, 0.018, 0.25, 0.02}},
      {"seg set",
       [](double liquid_fraction) {
         testing::fill_seg_block(testing::frozen_soil_model_point(80.0, 10.0, liquid_fraction));
       },
       {seg_residual, seg_jacobian, seg_residual_b, seg_jacobian_b, seg_set::size},
       {seg_solve_residual, seg_solve_jacobian, seg_solve_residual_b, seg_solve_jacobian_b, seg_set::size},
       {0.07, 0.01}},
      {"coupled set",
       [](double liquid_fraction) {
         const auto pt = testing::frozen_soil_model_point(80.0, 10.0, liquid_fraction);
         testing::fill_coupled_block(pt, testing::elastic_trial(pt, testing::loading_strain));
       },
       coupled_set_functions,
       coupled_solve_functions,
       {0.62, 0.39, 0.27, 0.032, -0.011, 0.018, 0.25, 0.07, 0.02, 0.01}},
  };
  for (const auto& c : cases) {
    const std::size_t n = c.x.size();
    c.fill(0.4);
    std::vector<double> f(n);
    std::vector<double> J(n * n, 0.0);
    c.solve.residual(c.solve.n, c.x.data(), f.data());
    c.solve.jacobian(c.solve.n, c.x.data(), J.data(), c.solve.n);
    c.fill(0.7);
    c.set.residual(c.set.n, c.x.data(), f.data());
    EXPECT_TRUE(testing::residual_has_the_bits_of(c.solve, c.x, f)) << c.name;
  }
}

// A fill hands the step's yield surface to the yield and coupled records: the solve functions take its
// size at the start vector, whose P_star_Y0 is the step's, and give the bits that the fields give.
TEST(RecordFill, HandsTheStepsSurfaceToTheSolve) {
  const testing::model_point pt = testing::frozen_soil_model_point(80.0, 10.0, 0.6);
  const std::array<double, 6> trial = testing::elastic_trial(pt, testing::loading_strain);
  std::vector<double> x(trial.begin(), trial.end());
  x.push_back(pt.q.P);
  x.push_back(0.0);
  testing::fill_yield_block(pt, trial, pt.q.ds);
  std::vector<double> f(x.size());
  yield_residual(yield_set::size, x.data(), f.data());
  EXPECT_TRUE(testing::residual_has_the_bits_of(yield_solve_functions, x, f)) << "yield set";

  x.back() = pt.q.S;
  x.push_back(0.0);
  x.push_back(0.0);
  testing::fill_coupled_block(pt, trial);
  f.resize(x.size());
  coupled_residual(coupled_set::size, x.data(), f.data());
  EXPECT_TRUE(testing::residual_has_the_bits_of(coupled_solve_functions, x, f)) << "coupled set";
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
      {"stop test met", {true, 0.5 * tol, tol, 4, 0.0}, true},
      {"limit, far from a root", {false, 1e-3, tol, 100, 0.0}, false},
      {"limit, within the allowance", {false, 5e-8, tol, 100, 0.0}, true},
      {"limit, at the allowance", {false, 1000.0 * tol, tol, 100, 0.0}, true},
      {"limit, just past the allowance", {false, std::nextafter(1000.0 * tol, 1.0), tol, 100, 0.0}, false},
      {"limit, NaN residual", {false, nan, tol, 100, 0.0}, false},
      {"limit, NaN tolerance", {false, 1e-20, nan, 100, 0.0}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(solve_settled(c.report), c.settled) << c.name;
}

}  // namespace
}  // namespace permalith::model
