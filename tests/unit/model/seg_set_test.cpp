// The suction-threshold set: its Jacobian against central differences, the residual at the stress
// update's start vector, its closed-form root, the interface twins and a solve.
#include "model/seg_set.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <optional>

#include "numerics/newton.h"
#include "support/allocation_counter.h"
#include "support/equation_set_checks.h"
#include "support/frozen_soil_model.h"
#include "support/jacobian_check.h"
#include "support/random_values.h"
#include "support/reference_equations.h"

namespace permalith::model {
namespace {

// The plain functions of the set and their interface-B twins. They take only n, x and the output,
// so everything else they need comes from the global seg_block, which has to be filled before a
// call.
constexpr testing::equation_set seg_functions{seg_residual, seg_jacobian, seg_residual_b, seg_jacobian_b,
                                              seg_set::size};
// The solve functions for the same equations, bundled with the refresh of the record's data that
// they rely on.
constexpr testing::solve_functions seg_solve{
    {seg_solve_residual, seg_solve_jacobian, seg_solve_residual_b, seg_solve_jacobian_b, seg_set::size},
    refresh_seg_block};

// A record and the point x at which it is checked. x holds S_seg and the multiplier, with S_seg in
// stress_unit although the suction is given in kPa.
struct seg_case {
  const char* name;
  double liquid_fraction;
  double suction_kPa;  // the threshold starts at 50 kPa
  std::array<double, 2> x;
};

const seg_case cases[] = {
    {"no_ice_suction_above_threshold", 1.0, 80.0, {0.07, 0.01}},
    {"ice_weight_0_4_suction_above_threshold", 0.6, 80.0, {0.07, 0.01}},
    {"ice_weight_0_4_suction_below_threshold", 0.6, 20.0, {0.03, -0.005}},
    {"mostly_ice", 0.1, 60.0, {0.05, 0.002}},
};

class SegSetAtPoint : public ::testing::TestWithParam<seg_case> {
 protected:
  // Refilling seg_block for each test keeps one case's record from reaching the next.
  void SetUp() override {
    const seg_case& c = GetParam();
    testing::fill_seg_block(testing::frozen_soil_model_point(c.suction_kPa, 10.0, c.liquid_fraction));
  }
};

TEST_P(SegSetAtPoint, JacobianMatchesCentralDifferences) {
  // The unknowns differ in size, S_seg being a few hundredths and the multiplier a hundredth or
  // less, so each gets its own scale.
  const testing::jacobian_check_options options{.scale = {0.1, 0.01}};
  EXPECT_TRUE(testing::jacobian_matches(seg_residual, seg_jacobian, GetParam().x, options));
  EXPECT_TRUE(testing::jacobian_matches(seg_residual_b, seg_jacobian_b, GetParam().x, options));
}

// Only J(1,2) depends on x.
TEST_P(SegSetAtPoint, JacobianHasItsConstantEntries) {
  // Stored by columns: J[0] and J[1] are the derivatives of the law and the condition by S_seg,
  // J[3] that of the condition by the multiplier. J[2], the entry left out, is the law's
  // derivative by the multiplier.
  std::array<double, 4> J;
  seg_jacobian(2, GetParam().x.data(), J.data(), 2);
  EXPECT_EQ(J[0], 1.0);
  EXPECT_EQ(J[1], -1.0);
  EXPECT_EQ(J[3], 0.0);
}

TEST_P(SegSetAtPoint, TwinsAgreeBitwise) {
  EXPECT_TRUE(testing::twins_agree_bitwise(seg_functions, GetParam().x));
}

TEST_P(SegSetAtPoint, SolveFunctionsAgreeBitwise) {
  EXPECT_TRUE(testing::solve_functions_agree_bitwise(seg_functions, seg_solve, GetParam().x));
}

TEST_P(SegSetAtPoint, ResidualWritesItsOwnEntries) {
  EXPECT_TRUE(testing::residual_writes_its_own_entries(seg_functions, GetParam().x));
}

TEST_P(SegSetAtPoint, JacobianKeepsToItsColumns) {
  EXPECT_TRUE(testing::jacobian_keeps_to_its_columns(seg_functions, GetParam().x));
}

// The reference reads the same seg_block, so a difference in bits comes from the arithmetic and
// not from the data.
TEST_P(SegSetAtPoint, ResidualFollowsTheWrittenEquations) {
  const std::array<double, 2>& x = GetParam().x;
  EXPECT_TRUE(testing::residual_has_the_bits_of(seg_functions, x,
                                                testing::reference::seg_residual(seg_block, x.data())));
}

// The case name becomes part of the test name, where googletest takes only letters, digits and
// underscores; hence 0_4 for 0.4.
INSTANTIATE_TEST_SUITE_P(Cases, SegSetAtPoint, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<seg_case>& info) { return info.param.name; });

// The factor on the multiplier in the exponent of the threshold law. It grows as the ice weight
// nears 1 and is infinite at 1.
double threshold_coefficient() {
  const seg_record& b = seg_block;
  return ((b.void_ratio + 1.0) / (1.0 - b.ice_weight)) / (b.kappa_s_liquid + b.lambda_s);
}

// The threshold carried from S_seg_start to the suction by a positive threshold multiplier.
std::array<double, 2> closed_form_root() {
  const seg_record& b = seg_block;
  // The condition fixes S_seg at the suction, and the law, S_seg + one_atm = (S_seg_start +
  // one_atm) exp(coefficient * multiplier), is then inverted. With one atmosphere at 100 kPa, a
  // rise from 50 to 80 kPa gives ln(180 / 150) = 0.182 over the coefficient.
  return {b.suction,
          std::log((b.suction + b.one_atm) / (b.S_seg_start + b.one_atm)) / threshold_coefficient()};
}

TEST(SegSet, ResidualAtTheStartVector) {
  testing::fill_seg_block(testing::frozen_soil_model_point(80.0, 10.0));
  const std::array<double, 2> x{seg_block.S_seg_start, 0.0};
  std::array<double, 2> f;
  seg_residual(2, x.data(), f.data());
  // With a multiplier of 0 the law leaves the threshold where it started, so only rounding
  // remains; the condition is a single subtraction and is compared exactly.
  EXPECT_NEAR(f[seg_set::threshold_law], 0.0, 1e-17);
  EXPECT_EQ(f[seg_set::threshold_condition], seg_block.suction - seg_block.S_seg_start);
  EXPECT_TRUE(testing::residual_has_the_bits_of(seg_functions, x,
                                                testing::reference::seg_residual(seg_block, x.data())));
}

// Records and iterates of a fixed-seed random table, every value off the round numbers at which
// another grouping of R(1) would happen to give the same bits.
TEST(SegSet, ResidualFollowsTheWrittenEquationsOnARandomTable) {
  constexpr std::uint64_t seed = 20240616;
  testing::random_values random(seed);
  // A reference, so that each assignment below changes the global record that seg_residual reads.
  seg_record& b = seg_block;
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed << ", trial " << trial);
    // The draws run in the order written, so adding or moving one changes all later records. The
    // ranges keep the exponent finite: at most 2.2 / 0.05 / 0.03 * 0.02, about 29. The solve
    // functions are not called here, so their constants and memo stay empty.
    b = {.suction = random.uniform(0.0, 1.5),
         .kappa_s_liquid = random.uniform(0.0, 0.01),
         .void_ratio = random.uniform(0.4, 1.2),
         .one_atm = 0.1,
         .lambda_s = random.uniform(0.03, 0.1),
         .S_seg_start = random.uniform(0.1, 1.0),
         .ice_weight = random.uniform(0.0, 0.95),
         .constants = {},
         .memo = {}};
    const std::array<double, 2> x{b.S_seg_start * random.uniform(0.8, 1.5), random.uniform(-0.01, 0.02)};
    EXPECT_TRUE(
        testing::residual_has_the_bits_of(seg_functions, x, testing::reference::seg_residual(b, x.data())));
  }
}

TEST(SegSet, ClosedFormRootSolvesTheSetAboveTheThreshold) {
  testing::fill_seg_block(testing::frozen_soil_model_point(80.0, 10.0));
  const auto root = closed_form_root();
  EXPECT_GT(root[seg_set::multiplier], 0.0);
  std::array<double, 2> f;
  seg_residual(2, root.data(), f.data());
  EXPECT_NEAR(f[seg_set::threshold_law], 0.0, 1e-16);
  // Exact, because the root's S_seg is a copy of the suction; the law passes through log and exp
  // and needs a tolerance.
  EXPECT_EQ(f[seg_set::threshold_condition], 0.0);
}

// No liquid water: the threshold coefficient is infinite and R(1) is NaN from the start vector on.
TEST(SegSet, FullIceGivesNaNAtTheStartVector) {
  testing::fill_seg_block(testing::frozen_soil_model_point(80.0, 10.0, 0.0));
  // The infinite coefficient meets a multiplier of 0, and infinity times 0 is NaN.
  const std::array<double, 2> x{seg_block.S_seg_start, 0.0};
  std::array<double, 2> f;
  seg_residual(2, x.data(), f.data());
  EXPECT_TRUE(std::isnan(f[seg_set::threshold_law]));
}

// A suction risen past the threshold: from (S_seg_start, 0) newton_solve carries the threshold to
// the suction with the closed-form threshold multiplier, without a heap allocation, and interface
// B and the solve functions find the same bits.
TEST(SegSet, NewtonSolveFindsTheClosedFormRoot) {
  // The suction rises by 15 to 60 kPa and so crosses the threshold of 50 kPa on the way.
  testing::fill_seg_block(testing::frozen_soil_model_point(60.0, 15.0));
  const std::array<double, 2> x0{seg_block.S_seg_start, 0.0};
  std::array<double, 2> x;
  testing::expect_no_heap_allocation([&] {
    numerics::newton_solve(seg_residual, seg_jacobian, {x.data(), 2}, std::nullopt,
                           numerics::const_vector_view{x0.data(), 2});
  });
  const auto root = closed_form_root();
  // The condition is linear in S_seg, so Newton meets it exactly, while the multiplier is only as
  // close as the stop test demands.
  EXPECT_EQ(x[seg_set::S_seg], seg_block.suction);
  // The bound is relative to the start, where the norm is practically the gap between suction and
  // threshold. With P_at at 100 kPa, 10 kPa is 0.01 and the bound about 1e-12. A NaN fails the
  // comparison.
  EXPECT_LT(testing::residual_l1_norm(seg_functions, x),
            1e-10 * testing::residual_l1_norm(seg_functions, x0) + 1e-15);
  EXPECT_NEAR(x[seg_set::multiplier], root[seg_set::multiplier], 1e-9 * root[seg_set::multiplier]);
  EXPECT_GT(x[seg_set::multiplier], 0.0);

  std::array<double, 2> x_b;
  numerics::newton_solve_b(seg_residual_b, seg_jacobian_b, {x_b.data(), 2}, std::nullopt,
                           numerics::const_vector_view{x0.data(), 2});
  EXPECT_EQ(std::memcmp(x.data(), x_b.data(), sizeof x), 0);

  // This solve starts from x0 again, not from the root already found, so equal bits show that the
  // solve functions lead Newton to the same end.
  std::array<double, 2> x_solve;
  testing::expect_no_heap_allocation([&] {
    numerics::newton_solve(seg_solve_residual, seg_solve_jacobian, {x_solve.data(), 2}, std::nullopt,
                           numerics::const_vector_view{x0.data(), 2});
  });
  EXPECT_EQ(std::memcmp(x.data(), x_solve.data(), sizeof x), 0);
}

}  // namespace
}  // namespace permalith::model
