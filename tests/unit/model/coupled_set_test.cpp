// The coupled set: its Jacobian against central differences, its structural zeros, the residual at
// the stress update's start vector, the row order of the stiffness, the interface twins and a solve.
#include "model/coupled_set.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#include "model/equation_set_terms.h"
#include "model/yield_surface.h"
#include "numerics/newton.h"
#include "support/allocation_counter.h"
#include "support/equation_set_checks.h"
#include "support/frozen_soil_model.h"
#include "support/jacobian_check.h"
#include "support/random_values.h"
#include "support/reference_equations.h"

namespace permalith::model {
namespace {

using x_vector = std::array<double, coupled_set::size>;
using J_matrix = std::array<double, coupled_set::size * coupled_set::size>;

constexpr testing::equation_set coupled_functions{coupled_residual, coupled_jacobian, coupled_residual_b,
                                                  coupled_jacobian_b, coupled_set::size};
constexpr testing::solve_functions coupled_solve{
    {coupled_solve_residual, coupled_solve_jacobian, coupled_solve_residual_b, coupled_solve_jacobian_b,
     coupled_set::size},
    refresh_coupled_block};

// J(i, k), 1-based, of a 10 x 10 Jacobian.
double at(const J_matrix& J, int i, int k) { return J[(k - 1) * 10 + (i - 1)]; }

J_matrix jacobian_at(const x_vector& x) {
  J_matrix J;
  coupled_jacobian(10, x.data(), J.data(), 10);
  return J;
}

struct coupled_case {
  const char* name;
  double liquid_fraction;
  double suction_kPa;  // the threshold starts at 50 kPa
  bool asymmetric;
  double S_seg_kPa, multiplier, threshold_multiplier;
};

const coupled_case cases[] = {
    {"no_ice", 1.0, 80.0, false, 70.0, 0.02, 0.01},
    {"ice_weight_0_4", 0.6, 80.0, false, 70.0, 0.02, 0.01},
    {"suction_below_threshold", 0.6, 20.0, false, 30.0, 0.02, -0.005},
    {"threshold_at_the_suction", 0.6, 80.0, false, 80.0, 0.03, 0.002},
    {"asymmetric_stiffness", 0.6, 80.0, true, 90.0, 0.01, 0.004},
    {"negative_multiplier", 0.6, 60.0, true, 50.0, -0.01, 0.003},
};

class CoupledSetAtPoint : public ::testing::TestWithParam<coupled_case> {
 protected:
  void SetUp() override {
    const coupled_case& c = GetParam();
    const auto pt = testing::frozen_soil_model_point(c.suction_kPa, 10.0, c.liquid_fraction);
    testing::fill_coupled_block(pt, testing::elastic_trial(pt, testing::loading_strain));
    if (c.asymmetric) testing::make_stiffness_asymmetric(coupled_block.stiffness);
    std::copy(testing::iterate_stress.begin(), testing::iterate_stress.end(), x.begin());
    x[coupled_set::P_star_Y0] = 1.3 * pt.q.P;
    x[coupled_set::S_seg] = testing::in_stress_unit(c.S_seg_kPa);
    x[coupled_set::yield_multiplier] = c.multiplier;
    x[coupled_set::threshold_multiplier] = c.threshold_multiplier;
  }
  x_vector x;
};

TEST_P(CoupledSetAtPoint, JacobianMatchesCentralDifferences) {
  const testing::jacobian_check_options options{
      .scale = {0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.01, 0.01}};
  EXPECT_TRUE(testing::jacobian_matches(coupled_residual, coupled_jacobian, x, options));
  EXPECT_TRUE(testing::jacobian_matches(coupled_residual_b, coupled_jacobian_b, x, options));
}

// Row 10 is -1 in column 8 alone; row 9 is 0 in columns 8 to 10; column 8 is 0 in rows 1 to 7 and 9.
TEST_P(CoupledSetAtPoint, JacobianHasItsStructuralZeros) {
  const J_matrix J = jacobian_at(x);
  for (int k = 1; k <= 10; ++k) EXPECT_EQ(at(J, 10, k), k == 8 ? -1.0 : 0.0) << "J(10," << k << ")";
  for (int k = 8; k <= 10; ++k) EXPECT_EQ(at(J, 9, k), 0.0) << "J(9," << k << ")";
  for (int i : {1, 2, 3, 4, 5, 6, 7, 9}) EXPECT_EQ(at(J, i, 8), 0.0) << "J(" << i << ",8)";
}

TEST_P(CoupledSetAtPoint, TwinsAgreeBitwise) {
  EXPECT_TRUE(testing::twins_agree_bitwise(coupled_functions, x));
}

TEST_P(CoupledSetAtPoint, SolveFunctionsAgreeBitwise) {
  EXPECT_TRUE(testing::solve_functions_agree_bitwise(coupled_functions, coupled_solve, x));
}

TEST_P(CoupledSetAtPoint, ResidualWritesItsOwnEntries) {
  EXPECT_TRUE(testing::residual_writes_its_own_entries(coupled_functions, x));
}

TEST_P(CoupledSetAtPoint, JacobianKeepsToItsColumns) {
  EXPECT_TRUE(testing::jacobian_keeps_to_its_columns(coupled_functions, x));
}

TEST_P(CoupledSetAtPoint, YieldEquationIsTheYieldFunctionBitForBit) {
  const coupled_record& b = coupled_block;
  x_vector f;
  coupled_residual(coupled_set::size, x.data(), f.data());
  EXPECT_EQ(testing::bit_pattern(f[coupled_set::yield_condition]),
            testing::bit_pattern(testing::yield_function_of_record(b, x.data())));
}

TEST_P(CoupledSetAtPoint, ResidualFollowsTheWrittenEquations) {
  EXPECT_TRUE(testing::residual_has_the_bits_of(
      coupled_functions, x, testing::reference::coupled_residual(coupled_block, x.data())));
}

INSTANTIATE_TEST_SUITE_P(Cases, CoupledSetAtPoint, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<coupled_case>& info) { return info.param.name; });

class CoupledSet : public ::testing::Test {
 protected:
  void SetUp() override {
    point = testing::frozen_soil_model_point(80.0, 10.0);
    testing::fill_coupled_block(point, testing::elastic_trial(point, testing::loading_strain));
  }
  // The stress update's start vector (trial_stress, P_star_Y0_start, S_seg_start, 0, 0).
  x_vector start_vector() const {
    x_vector x{};
    std::copy(std::begin(coupled_block.trial_stress), std::end(coupled_block.trial_stress), x.begin());
    x[coupled_set::P_star_Y0] = coupled_block.P_star_Y0_start;
    x[coupled_set::S_seg] = coupled_block.S_seg_start;
    return x;
  }
  testing::model_point point;
};

TEST_F(CoupledSet, ResidualAtTheStartVector) {
  testing::make_stiffness_asymmetric(coupled_block.stiffness);
  const x_vector x = start_vector();
  x_vector f;
  coupled_residual(coupled_set::size, x.data(), f.data());
  const double Qds = set_terms::Qds(coupled_block);
  ASSERT_NE(Qds, 0.0);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(testing::bit_pattern(f[i]),
              testing::bit_pattern(Qds * set_terms::D1(coupled_block.stiffness, i)))
        << "R(" << i + 1 << ")";
  }
  EXPECT_EQ(f[coupled_set::hardening_law], 0.0);
  EXPECT_EQ(f[coupled_set::threshold_law], 0.0);
  const coupled_record& b = coupled_block;
  EXPECT_EQ(testing::bit_pattern(f[coupled_set::yield_condition]),
            testing::bit_pattern(testing::yield_function_of_record(b, x.data())));
  EXPECT_EQ(f[coupled_set::threshold_condition], b.suction - b.S_seg_start);
  EXPECT_TRUE(testing::residual_has_the_bits_of(coupled_functions, x,
                                                testing::reference::coupled_residual(b, x.data())));
}

// Records and iterates of a fixed-seed random table, every value off the round numbers at which
// another grouping of an R entry would happen to give the same bits.
TEST_F(CoupledSet, ResidualFollowsTheWrittenEquationsOnARandomTable) {
  constexpr std::uint64_t seed = 20240615;
  testing::random_values random(seed);
  coupled_record& b = coupled_block;
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed << ", trial " << trial);
    testing::draw_surface_record(random, b);
    b.S_seg_start = random.uniform(0.1, 1.0);
    b.lambda_s = random.uniform(0.03, 0.1);
    x_vector x;
    for (int i = 0; i < 6; ++i) x[i] = b.trial_stress[i] + random.uniform(-0.1, 0.1);
    x[coupled_set::P_star_Y0] = b.P_star_Y0_start * random.uniform(0.8, 1.5);
    x[coupled_set::S_seg] = b.S_seg_start * random.uniform(0.8, 1.5);
    x[coupled_set::yield_multiplier] = random.uniform(-0.02, 0.05);
    x[coupled_set::threshold_multiplier] = random.uniform(-0.01, 0.02);
    EXPECT_TRUE(testing::residual_has_the_bits_of(coupled_functions, x,
                                                  testing::reference::coupled_residual(b, x.data())));
  }
}

// No plastic strain of the yield surface: the stress rows are the identity, and P_star_Y0 and S_seg
// depend on the stress not at all.
TEST_F(CoupledSet, JacobianAtZeroPlasticMultiplier) {
  testing::make_stiffness_asymmetric(coupled_block.stiffness);
  x_vector x = start_vector();
  std::copy(testing::iterate_stress.begin(), testing::iterate_stress.end(), x.begin());
  x[coupled_set::threshold_multiplier] = 0.004;
  const J_matrix J = jacobian_at(x);
  for (int i = 1; i <= 6; ++i) {
    for (int j = 1; j <= 6; ++j) EXPECT_EQ(at(J, i, j), i == j ? 1.0 : 0.0) << "J(" << i << "," << j << ")";
    EXPECT_EQ(at(J, i, 7), 0.0) << "J(" << i << ",7)";
  }
  for (int j = 1; j <= 6; ++j) EXPECT_EQ(at(J, 7, j), 0.0) << "J(7," << j << ")";
  EXPECT_EQ(at(J, 7, 7), 1.0);
  for (int j = 1; j <= 7; ++j) EXPECT_EQ(at(J, 8, j), 0.0) << "J(8," << j << ")";
  EXPECT_EQ(at(J, 8, 8), 1.0);
}

// With the threshold at the suction the factor 1 - suction / x(8) vanishes, and with it the
// dependence of the threshold law on the stress, P_star_Y0 and the plastic multiplier.
TEST_F(CoupledSet, ThresholdAtTheSuctionDecouplesTheThresholdLaw) {
  x_vector x = start_vector();
  std::copy(testing::iterate_stress.begin(), testing::iterate_stress.end(), x.begin());
  x[coupled_set::S_seg] = coupled_block.suction;
  x[coupled_set::yield_multiplier] = 0.02;
  x[coupled_set::threshold_multiplier] = 0.004;
  const J_matrix J = jacobian_at(x);
  for (int j : {1, 2, 3, 4, 5, 6, 7, 9}) EXPECT_EQ(at(J, 8, j), 0.0) << "J(8," << j << ")";
  EXPECT_NE(at(J, 8, 10), 0.0);
}

// D(1, 2) alone, at position 2 of the field: only R(1) sees n(2), the suction strain and the
// threshold mechanism's strain.
TEST_F(CoupledSet, StiffnessIsReadRowByRow) {
  std::fill(std::begin(coupled_block.stiffness), std::end(coupled_block.stiffness), 0.0);
  coupled_block.stiffness[1] = 1.0;
  x_vector x = start_vector();
  x[coupled_set::yield_multiplier] = 1.0;
  x[coupled_set::threshold_multiplier] = 0.75;
  x_vector f;
  coupled_residual(coupled_set::size, x.data(), f.data());
  const auto n = testing::flow_direction_of_record(coupled_block, x.data());
  EXPECT_EQ(testing::bit_pattern(f[coupled_set::stress]),
            testing::bit_pattern((n[1] + set_terms::Qds(coupled_block)) - 0.25));
  for (int i = 1; i < 6; ++i) EXPECT_EQ(f[i], 0.0) << "R(" << i + 1 << ")";
  const J_matrix J = jacobian_at(x);
  EXPECT_EQ(testing::bit_pattern(at(J, 1, 9)), testing::bit_pattern(n[1]));
  EXPECT_EQ(testing::bit_pattern(at(J, 1, 10)), testing::bit_pattern(-1.0 / 3.0));
  for (int i = 2; i <= 6; ++i) {
    EXPECT_EQ(at(J, i, 9), 0.0) << "J(" << i << ",9)";
    EXPECT_EQ(at(J, i, 10), 0.0) << "J(" << i << ",10)";
  }
}

// Both mechanisms active: a suction risen past the threshold and a stress past the yield surface.
// From the stress update's start vector newton_solve puts the stress on the yield surface with a
// positive plastic multiplier and the threshold at the suction, with the threshold multiplier that
// the linear threshold law then gives, without a heap allocation; interface B and the solve functions
// find the same bits.
TEST_F(CoupledSet, NewtonSolveReturnsToBothMechanisms) {
  const coupled_record& b = coupled_block;
  const x_vector x0 = start_vector();
  ASSERT_GT(testing::yield_function_of_record(b, x0.data()), 0.1);
  x_vector x;
  testing::expect_no_heap_allocation([&] {
    numerics::newton_solve(coupled_residual, coupled_jacobian, {x.data(), 10}, std::nullopt,
                           numerics::const_vector_view{x0.data(), 10});
  });
  const double tolerance = 1e-10 * testing::residual_l1_norm(coupled_functions, x0) + 1e-15;
  EXPECT_LT(testing::residual_l1_norm(coupled_functions, x), tolerance);
  EXPECT_LT(std::abs(testing::yield_function_of_record(b, x.data())), tolerance);
  EXPECT_EQ(x[coupled_set::S_seg], b.suction);
  EXPECT_GT(x[coupled_set::yield_multiplier], 0.0);
  const double c2 = ((b.void_ratio + 1.0) / (1.0 - b.ice_weight)) / (b.kappa_s_liquid + b.lambda_s);
  const double threshold_multiplier = (b.suction - b.S_seg_start) / ((b.one_atm + b.S_seg_start) * c2);
  EXPECT_NEAR(x[coupled_set::threshold_multiplier], threshold_multiplier, 1e-9 * threshold_multiplier);

  x_vector x_b;
  numerics::newton_solve_b(coupled_residual_b, coupled_jacobian_b, {x_b.data(), 10}, std::nullopt,
                           numerics::const_vector_view{x0.data(), 10});
  EXPECT_EQ(std::memcmp(x.data(), x_b.data(), sizeof x), 0);

  x_vector x_solve;
  testing::expect_no_heap_allocation([&] {
    numerics::newton_solve(coupled_solve_residual, coupled_solve_jacobian, {x_solve.data(), 10}, std::nullopt,
                           numerics::const_vector_view{x0.data(), 10});
  });
  EXPECT_EQ(std::memcmp(x.data(), x_solve.data(), sizeof x), 0);
}

}  // namespace
}  // namespace permalith::model
