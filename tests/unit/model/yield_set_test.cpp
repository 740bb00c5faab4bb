// The yield set: its Jacobian against central differences, its residual at the start vector and
// against the written equations, the structure of J, full ice, the stiffness's row order, twins, a solve.
#include "model/yield_set.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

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

using x_vector = std::array<double, yield_set::size>;

constexpr testing::equation_set yield_functions{yield_residual, yield_jacobian, yield_residual_b,
                                                yield_jacobian_b, yield_set::size};
constexpr testing::solve_functions yield_solve{
    {yield_solve_residual, yield_solve_jacobian, yield_solve_residual_b, yield_solve_jacobian_b,
     yield_set::size},
    refresh_yield_block};

struct yield_case {
  const char* name;
  double liquid_fraction;
  double suction_kPa;  // the threshold starts at 50 kPa
  bool asymmetric;
  double multiplier;
};

const yield_case cases[] = {
    {"no_ice", 1.0, 20.0, false, 0.02},
    {"ice_weight_0_4", 0.6, 20.0, false, 0.02},
    {"full_ice", 0.0, 20.0, false, 0.02},
    {"suction_above_threshold", 0.6, 80.0, false, 0.05},
    {"asymmetric_stiffness", 0.6, 20.0, true, 0.01},
    {"negative_multiplier", 0.6, 20.0, true, -0.01},
};

class YieldSetAtPoint : public ::testing::TestWithParam<yield_case> {
 protected:
  void SetUp() override {
    const yield_case& c = GetParam();
    const auto pt = testing::frozen_soil_model_point(c.suction_kPa, 10.0, c.liquid_fraction);
    testing::fill_yield_block(pt, testing::elastic_trial(pt, testing::loading_strain), pt.q.ds);
    if (c.asymmetric) testing::make_stiffness_asymmetric(yield_block.stiffness);
    std::copy(testing::iterate_stress.begin(), testing::iterate_stress.end(), x.begin());
    x[yield_set::P_star_Y0] = 1.3 * pt.q.P;
    x[yield_set::multiplier] = c.multiplier;
  }
  x_vector x;
};

const testing::jacobian_check_options check_options{.scale = {0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.01}};

TEST_P(YieldSetAtPoint, JacobianMatchesCentralDifferences) {
  EXPECT_TRUE(testing::jacobian_matches(yield_residual, yield_jacobian, x, check_options));
  EXPECT_TRUE(testing::jacobian_matches(yield_residual_b, yield_jacobian_b, x, check_options));
}

TEST_P(YieldSetAtPoint, TwinsAgreeBitwise) { EXPECT_TRUE(testing::twins_agree_bitwise(yield_functions, x)); }

TEST_P(YieldSetAtPoint, SolveFunctionsAgreeBitwise) {
  EXPECT_TRUE(testing::solve_functions_agree_bitwise(yield_functions, yield_solve, x));
}

// The flow direction at an iterate has the bits of flow_direction for the record, held or not.
TEST_P(YieldSetAtPoint, SolveFlowDirectionIsTheFlowDirection) {
  refresh_yield_block();
  const auto expected = testing::flow_direction_of_record(yield_block, x.data());
  for (const char* call : {"first", "held"}) {
    std::array<double, 6> n;
    yield_solve_flow_direction(x.data(), n.data());
    EXPECT_EQ(std::memcmp(n.data(), expected.data(), sizeof n), 0) << call;
  }
}

TEST_P(YieldSetAtPoint, ResidualWritesItsOwnEntries) {
  EXPECT_TRUE(testing::residual_writes_its_own_entries(yield_functions, x));
}

TEST_P(YieldSetAtPoint, JacobianKeepsToItsColumns) {
  EXPECT_TRUE(testing::jacobian_keeps_to_its_columns(yield_functions, x));
}

TEST_P(YieldSetAtPoint, YieldEquationIsTheYieldFunctionBitForBit) {
  x_vector f;
  yield_residual(yield_set::size, x.data(), f.data());
  EXPECT_EQ(testing::bit_pattern(f[yield_set::yield_condition]),
            testing::bit_pattern(testing::yield_function_of_record(yield_block, x.data())));
}

TEST_P(YieldSetAtPoint, ResidualFollowsTheWrittenEquations) {
  EXPECT_TRUE(testing::residual_has_the_bits_of(yield_functions, x,
                                                testing::reference::yield_residual(yield_block, x.data())));
}

INSTANTIATE_TEST_SUITE_P(Cases, YieldSetAtPoint, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<yield_case>& info) { return info.param.name; });

class YieldSet : public ::testing::Test {
 protected:
  // The stress update's start vector (trial_stress, P_star_Y0_start, 0).
  x_vector start_vector() const {
    x_vector x{};
    std::copy(std::begin(yield_block.trial_stress), std::end(yield_block.trial_stress), x.begin());
    x[yield_set::P_star_Y0] = yield_block.P_star_Y0_start;
    return x;
  }
  void fill(double suction_increment_kPa, double liquid_fraction = 0.4) {
    point = testing::frozen_soil_model_point(20.0, suction_increment_kPa, liquid_fraction);
    testing::fill_yield_block(point, testing::elastic_trial(point, testing::loading_strain), point.q.ds);
  }
  testing::model_point point;
};

// Only the suction strain and the yield equation are out of balance at the start.
TEST_F(YieldSet, ResidualAtTheStartVector) {
  fill(10.0);
  testing::make_stiffness_asymmetric(yield_block.stiffness);
  const x_vector x = start_vector();
  x_vector f;
  yield_residual(yield_set::size, x.data(), f.data());
  const double Qds = set_terms::Qds(yield_block);
  ASSERT_NE(Qds, 0.0);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(testing::bit_pattern(f[i]), testing::bit_pattern(Qds * set_terms::D1(yield_block.stiffness, i)))
        << "R(" << i + 1 << ")";
  }
  EXPECT_EQ(f[yield_set::hardening_law], 0.0);
  EXPECT_EQ(testing::bit_pattern(f[yield_set::yield_condition]),
            testing::bit_pattern(testing::yield_function_of_record(yield_block, x.data())));
  EXPECT_GT(f[yield_set::yield_condition], 0.0);
  EXPECT_TRUE(testing::residual_has_the_bits_of(yield_functions, x,
                                                testing::reference::yield_residual(yield_block, x.data())));

  yield_block.suction_increment = 0.0;
  yield_residual(yield_set::size, x.data(), f.data());
  for (int i = 0; i < 7; ++i) EXPECT_EQ(f[i], 0.0) << "R(" << i + 1 << ")";
}

// Records and iterates of a fixed-seed random table, every value off the round numbers at which
// another grouping of an R entry would happen to give the same bits.
TEST_F(YieldSet, ResidualFollowsTheWrittenEquationsOnARandomTable) {
  constexpr std::uint64_t seed = 20240614;
  testing::random_values random(seed);
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed << ", trial " << trial);
    testing::draw_surface_record(random, yield_block);
    x_vector x;
    for (int i = 0; i < 6; ++i) x[i] = yield_block.trial_stress[i] + random.uniform(-0.1, 0.1);
    x[yield_set::P_star_Y0] = yield_block.P_star_Y0_start * random.uniform(0.8, 1.5);
    x[yield_set::multiplier] = random.uniform(-0.02, 0.05);
    EXPECT_TRUE(testing::residual_has_the_bits_of(yield_functions, x,
                                                  testing::reference::yield_residual(yield_block, x.data())));
  }
}

// With no plastic strain the stress rows are the identity and P_star_Y0 only its own column.
TEST_F(YieldSet, JacobianAtZeroMultiplier) {
  fill(10.0);
  testing::make_stiffness_asymmetric(yield_block.stiffness);
  x_vector x = start_vector();
  std::copy(testing::iterate_stress.begin(), testing::iterate_stress.end(), x.begin());
  std::array<double, 64> J;
  yield_jacobian(8, x.data(), J.data(), 8);
  const auto at = [&](int i, int k) { return J[(k - 1) * 8 + (i - 1)]; };
  for (int i = 1; i <= 6; ++i) {
    for (int j = 1; j <= 6; ++j) EXPECT_EQ(at(i, j), i == j ? 1.0 : 0.0) << "J(" << i << "," << j << ")";
    EXPECT_EQ(at(i, 7), 0.0) << "J(" << i << ",7)";
    EXPECT_NE(at(i, 8), 0.0) << "J(" << i << ",8)";
  }
  for (int j = 1; j <= 6; ++j) EXPECT_EQ(at(7, j), 0.0) << "J(7," << j << ")";
  EXPECT_EQ(at(7, 7), 1.0);
  const auto n = testing::flow_direction_of_record(yield_block, x.data());
  const double tr_n = (n[0] + n[1]) + n[2];
  EXPECT_DOUBLE_EQ(at(7, 8), -yield_block.P_star_Y0_start * set_terms::h(yield_block) * tr_n);
  EXPECT_EQ(at(8, 8), 0.0);
}

// Without liquid water there is no suction strain and the flow is purely deviatoric, so plastic
// strain does not harden P_star_Y0.
TEST_F(YieldSet, FullIceLeavesP_star_Y0Unhardened) {
  fill(10.0, 0.0);
  x_vector x = start_vector();
  x_vector f;
  yield_residual(yield_set::size, x.data(), f.data());
  for (int i = 0; i < 7; ++i) EXPECT_EQ(f[i], 0.0) << "R(" << i + 1 << ")";
  std::copy(testing::iterate_stress.begin(), testing::iterate_stress.end(), x.begin());
  x[yield_set::P_star_Y0] = 1.2 * yield_block.P_star_Y0_start;
  std::array<double, 64> J;
  for (const double multiplier : {0.01, 0.1, 1.0}) {
    x[yield_set::multiplier] = multiplier;
    yield_residual(yield_set::size, x.data(), f.data());
    EXPECT_NEAR(f[yield_set::hardening_law], x[yield_set::P_star_Y0] - yield_block.P_star_Y0_start, 1e-15)
        << "multiplier " << multiplier;
    yield_jacobian(8, x.data(), J.data(), 8);
    for (int j = 0; j < 6; ++j) EXPECT_EQ(J[j * 8 + 6], 0.0) << "J(7," << j + 1 << ")";
    EXPECT_EQ(J[6 * 8 + 6], 1.0);
    EXPECT_NEAR(J[7 * 8 + 6], 0.0, 1e-14);
  }
}

// D(1, 2) alone, at position 2 of the field: only R(1) sees n(2), and only R(1) sees the suction
// strain through D1(1).
TEST_F(YieldSet, StiffnessIsReadRowByRow) {
  fill(10.0);
  std::fill(std::begin(yield_block.stiffness), std::end(yield_block.stiffness), 0.0);
  yield_block.stiffness[1] = 1.0;
  x_vector x = start_vector();
  x[yield_set::multiplier] = 1.0;
  x_vector f;
  yield_residual(yield_set::size, x.data(), f.data());
  const auto n = testing::flow_direction_of_record(yield_block, x.data());
  EXPECT_EQ(testing::bit_pattern(f[yield_set::stress]),
            testing::bit_pattern(n[1] + set_terms::Qds(yield_block)));
  for (int i = 1; i < 6; ++i) EXPECT_EQ(f[i], 0.0) << "R(" << i + 1 << ")";
  std::array<double, 64> J;
  yield_jacobian(8, x.data(), J.data(), 8);
  EXPECT_EQ(testing::bit_pattern(J[7 * 8 + 0]), testing::bit_pattern(n[1]));
  for (int i = 1; i < 6; ++i) EXPECT_EQ(J[7 * 8 + i], 0.0) << "J(" << i + 1 << ",8)";
}

// The check is sharp enough at the set's own scales to catch one flipped sign.
void jacobian_with_flipped_F_by_P_star_Y0(const std::int32_t& n, const double* x, double* J,
                                          const std::int32_t& ldJ) {
  yield_jacobian(n, x, J, ldJ);
  J[6 * ldJ + 7] = -J[6 * ldJ + 7];
}

TEST_F(YieldSet, JacobianCheckNamesAFlippedSign) {
  fill(10.0);
  x_vector x = start_vector();
  std::copy(testing::iterate_stress.begin(), testing::iterate_stress.end(), x.begin());
  x[yield_set::multiplier] = 0.02;
  const auto mismatches =
      testing::jacobian_mismatches(yield_residual, jacobian_with_flipped_F_by_P_star_Y0, x, check_options);
  ASSERT_EQ(mismatches.size(), 1u);
  EXPECT_EQ(mismatches[0].row, 8);
  EXPECT_EQ(mismatches[0].column, 7);
}

// The frozen-soil point loaded well past its yield surface returns to it: from the stress update's
// start vector newton_solve finds a stress on the yield surface of a hardened P_star_Y0 with a
// positive plastic multiplier, without a heap allocation, and the fallback solver through
// interface B and the solve functions find the same bits.
TEST_F(YieldSet, NewtonSolveReturnsTheStressToTheYieldSurface) {
  fill(0.0);
  const x_vector x0 = start_vector();
  ASSERT_GT(testing::yield_function_of_record(yield_block, x0.data()), 0.1);
  x_vector x;
  testing::expect_no_heap_allocation([&] {
    numerics::newton_solve(yield_residual, yield_jacobian, {x.data(), 8}, std::nullopt,
                           numerics::const_vector_view{x0.data(), 8});
  });
  const double tolerance = 1e-10 * testing::residual_l1_norm(yield_functions, x0) + 1e-15;
  EXPECT_LT(testing::residual_l1_norm(yield_functions, x), tolerance);
  EXPECT_LT(std::abs(testing::yield_function_of_record(yield_block, x.data())), tolerance);
  EXPECT_GT(x[yield_set::multiplier], 0.0);
  EXPECT_GT(x[yield_set::P_star_Y0], yield_block.P_star_Y0_start);
  EXPECT_LT(x[yield_set::stress], x0[0]);

  x_vector x_b;
  double residual_ssq = -1.0;
  numerics::newton_solve_b(yield_residual_b, yield_jacobian_b, {x_b.data(), 8}, std::nullopt,
                           numerics::const_vector_view{x0.data(), 8}, &residual_ssq);
  EXPECT_EQ(std::memcmp(x.data(), x_b.data(), sizeof x), 0);
  EXPECT_LT(residual_ssq, tolerance * tolerance);

  x_vector x_solve;
  testing::expect_no_heap_allocation([&] {
    numerics::newton_solve(yield_solve_residual, yield_solve_jacobian, {x_solve.data(), 8}, std::nullopt,
                           numerics::const_vector_view{x0.data(), 8});
  });
  EXPECT_EQ(std::memcmp(x.data(), x_solve.data(), sizeof x), 0);
}

}  // namespace
}  // namespace permalith::model
