// The initial-state solve: start vector and residual at a hand-computed point, its record, closed-form
// solutions, round trips from stresses on a chosen yield surface, and stresses without a finite value.
#include "model/initial_state_solve.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "host/fields.h"
#include "model/elasticity.h"
#include "model/yield_surface.h"
#include "numerics/elementary.h"
#include "support/allocation_counter.h"
#include "support/bit_pattern.h"
#include "support/frozen_soil.h"
#include "support/frozen_soil_model.h"

namespace permalith::model {
namespace {

using testing::bit_pattern;

using stress = std::array<double, 6>;

// The twelve material and point values of a solve, in the model's units.
struct solve_inputs {
  double ice_weight, K_f, e_0, kappa_0, m, beta, r, M, lambda_0, k_t, suction, p_star_c;
};

double solve(const solve_inputs& in, const stress& sigma) {
  double P_star_Y0 = std::numeric_limits<double>::quiet_NaN();
  initial_state_solve(sigma.data(), in.ice_weight, in.K_f, in.e_0, in.kappa_0, in.m, in.beta, in.r, in.M,
                      in.lambda_0, in.k_t, in.suction, in.p_star_c, P_star_Y0);
  return P_star_Y0;
}

// The shared frozen-soil point with the ice's bulk modulus at its temperature of -5 degrees.
solve_inputs frozen_soil_inputs(double suction_kPa, double liquid_fraction) {
  const auto props = testing::frozen_soil_props();
  const testing::model_point pt = testing::frozen_soil_model_point(suction_kPa, 0.0, liquid_fraction);
  const double E_f = testing::in_stress_unit(props[prop::E_fRef]) -
                     (-5.0 - props[prop::T_Ref]) * testing::in_stress_unit(props[prop::E_fIncr]);
  const double nu_f = props[prop::nu_f];
  const double K_f = E_f / 3.0 / (1.0 - 2.0 * nu_f);
  return {pt.q.w,  K_f,     pt.q.e,         pt.in.kappa_0, pt.in.m, pt.q.beta,
          pt.in.r, pt.in.M, pt.in.lambda_0, pt.in.k_t,     pt.q.s,  pt.q.pc};
}

// Within the tolerance that the solver's stop test leaves on a result of this size.
void expect_within_solver_tolerance(double actual, double expected) {
  EXPECT_NEAR(actual, expected, 1e-12 * std::fabs(expected) + 1e-15);
}

// Exact binary values: p = 3, q^2 = 10.5, X = 0.5 * 2 + 3 = 4, C = 0.5, so
// p0_target = (16 * 0.5 + 10.5 / 4 - 2 * 2) / 4 = 6.625 / 4 = 1.65625.
constexpr stress hand_stress{5.0, 2.0, 2.0, 1.0, 0.0, 0.0};
constexpr solve_inputs hand_inputs{.ice_weight = 0.5,
                                   .K_f = 10.0,
                                   .e_0 = 1.0,
                                   .kappa_0 = 0.25,
                                   .m = 1.0,
                                   .beta = 0.25,
                                   .r = 0.5,
                                   .M = 2.0,
                                   .lambda_0 = 0.5,
                                   .k_t = 0.5,
                                   .suction = 2.0,
                                   .p_star_c = 0.5};

TEST(InitialStateSolve, StartVectorAtAHandComputedPoint) {
  const solve_inputs& in = hand_inputs;
  const double p0_target = target_size(hand_stress.data(), in.ice_weight, in.m, in.M, in.k_t, in.suction);
  EXPECT_EQ(p0_target, 1.65625);
  // Skeleton (2 / 0.25) * 1.65625 = 13.25 weighted by 0.5, ice 10 weighted by 0.5: 11.625.
  EXPECT_EQ(bit_pattern(effective_compressibility(in.e_0, in.kappa_0, in.K_f, in.ice_weight, p0_target)),
            bit_pattern((2.0 / 11.625) * 1.65625));
}

TEST(InitialStateSolve, FillsEveryFieldOfTheRecord) {
  std::memset(&init_block, 0xFF, sizeof init_block);
  solve(hand_inputs, hand_stress);
  const init_record& b = init_block;
  const solve_inputs& in = hand_inputs;
  const double expected[10] = {in.ice_weight, in.K_f,      in.e_0,      in.kappa_0, in.beta,
                               in.r,          in.lambda_0, in.p_star_c, 1.65625,    in.suction};
  EXPECT_EQ(std::memcmp(&b, expected, sizeof expected), 0);
  EXPECT_EQ(b.p0_target, 1.65625);
  EXPECT_EQ(b.suction, 2.0);
}

TEST(InitResidual, ValuesAtAHandComputedPointWhateverN) {
  init_block = {.ice_weight = 0.5,
                .K_f = 10.0,
                .e_0 = 1.0,
                .kappa_0 = 0.25,
                .beta = 0.25,
                .r = 0.5,
                .lambda_0 = 0.5,
                .p_star_c = 0.5,
                .p0_target = 1.65625,
                .suction = 2.0};
  const double x[2] = {0.25, 1.5};
  // Mixed modulus at x2 = 1.5: 10 * 0.5 + 0.5 * (8 * 1.5) = 11.
  const double f1 = 0.25 - (2.0 / 11.0) * 1.5;
  const double lambda = 0.5 * (0.5 * numerics::exp(-(0.25 * 2.0)) + 0.5);
  const double f2 = 1.5 - 0.5 * numerics::pow(1.65625 / 0.5, (lambda - 0.25) / (0.5 - 0.25));
  for (const std::int32_t n : {2, 0, -1, 7}) {
    double f[4] = {-7.0, -7.0, -7.0, -7.0};
    init_residual(x, f, n);
    EXPECT_EQ(bit_pattern(f[0]), bit_pattern(f1)) << "n " << n;
    EXPECT_EQ(bit_pattern(f[1]), bit_pattern(f2)) << "n " << n;
    EXPECT_EQ(f[2], -7.0) << "n " << n;
    EXPECT_EQ(f[3], -7.0) << "n " << n;
  }
}

// At zero suction lambda(s) = lambda_0, the exponent of f(2) is 1, and the start vector is the
// solution.
TEST(InitialStateSolve, ZeroSuctionGivesTheTargetSize) {
  const solve_inputs in = frozen_soil_inputs(0.0, 0.4);
  for (const stress& sigma : {stress{1.2, 0.9, 0.9, 0.1, 0.0, 0.0}, stress{3.0, 2.5, 2.0, 0.2, -0.1, 0.3},
                              stress{0.5, 0.5, 0.5, 0.0, 0.0, 0.0}}) {
    const double p0_target = target_size(sigma.data(), in.ice_weight, in.m, in.M, in.k_t, in.suction);
    expect_within_solver_tolerance(solve(in, sigma), p0_target);
  }
}

// Without ice f(1) holds x1 at kappa_0, so P_star_Y0 = pc (p0_target / pc)^(1 / a) with kappa_0 in
// the exponent a.
TEST(InitialStateSolve, NoIceSolvesWithKappa0) {
  const stress sigma{2.0, 1.5, 1.4, 0.3, 0.0, -0.2};
  for (const double suction_kPa : {20.0, 150.0, 800.0}) {
    SCOPED_TRACE(::testing::Message() << "suction " << suction_kPa << " kPa");
    const solve_inputs in = frozen_soil_inputs(suction_kPa, 1.0);
    ASSERT_EQ(in.ice_weight, 0.0);
    const double p0_target = target_size(sigma.data(), in.ice_weight, in.m, in.M, in.k_t, in.suction);
    const double lambda = lambda_of_suction(in.suction, in.lambda_0, in.r, in.beta);
    const double expected = in.p_star_c * numerics::pow(p0_target / in.p_star_c,
                                                        (lambda - in.kappa_0) / (in.lambda_0 - in.kappa_0));
    expect_within_solver_tolerance(solve(in, sigma), expected);
  }
}

TEST(InitResidual, NoIceHoldsX1AtKappa0ForAnyX2) {
  init_block = {.ice_weight = 0.0,
                .K_f = 1234.5,
                .e_0 = 0.8,
                .kappa_0 = 0.02,
                .beta = 0.5,
                .r = 0.75,
                .lambda_0 = 0.15,
                .p_star_c = 0.1,
                .p0_target = 0.3,
                .suction = 0.02};
  for (const double x2 : {0.05, 0.3, 7.0, -2.0}) {
    const double x[2] = {0.02, x2};
    double f[2];
    init_residual(x, f, 2);
    EXPECT_NEAR(f[0], 0.0, 1e-17) << "x2 " << x2;
  }
}

// A stress put on the yield surface of a chosen P_star_Y0 with its kappa_eff: the solve returns
// that P_star_Y0.
struct round_trip_case {
  const char* name;
  double suction_kPa;
  double liquid_fraction;
  double P_star_Y0_kPa;
  double shear_fraction;  // q^2 as a fraction of its largest value on the surface
};

const round_trip_case round_trip_cases[] = {
    {"isotropic_no_suction", 0.0, 0.4, 300.0, 0.0},
    {"sheared_no_ice", 20.0, 1.0, 250.0, 0.5},
    {"sheared_ice_weight_0_6", 20.0, 0.4, 300.0, 0.5},
    {"isotropic_ice_weight_0_6_high_suction", 400.0, 0.4, 300.0, 0.0},
    {"near_critical_state_mostly_ice", 200.0, 0.05, 2000.0, 0.95},
    {"below_p_star_c", 50.0, 0.7, 60.0, 0.3},
};

class RoundTrip : public ::testing::TestWithParam<round_trip_case> {};

// The compression-side stress of shear q^2 = shear_fraction * its largest value on the surface,
// with every component non-zero.
stress stress_on_surface(const solve_inputs& in, double P_star_Y0, double shear_fraction) {
  const double kappa_eff = effective_compressibility(in.e_0, in.kappa_0, in.K_f, in.ice_weight, P_star_Y0);
  const double p0 =
      yield_surface_size(in.suction, in.p_star_c, P_star_Y0, in.lambda_0, kappa_eff, in.r, in.beta);
  const double C = ice_factor(in.ice_weight, in.m);
  const double B = in.k_t * in.suction + p0;
  // F = q^2 / M^2 + C X^2 - B X = 0 for X = p + k_t s.
  const double q2 = shear_fraction * (B * B * in.M * in.M / (4.0 * C));
  const double X = (B + std::sqrt(B * B - 4.0 * C * q2 / (in.M * in.M))) / (2.0 * C);
  const double p = X - in.k_t * in.suction;
  const stress shape{2.0, -1.2, -0.8, 0.5, 0.3, -0.2};
  const double t = std::sqrt(q2 / deviatoric_stress_squared(shape.data()));
  return {p + t * shape[0], p + t * shape[1], p + t * shape[2], t * shape[3], t * shape[4], t * shape[5]};
}

TEST_P(RoundTrip, SolveReturnsTheChosenPreconsolidationPressure) {
  const round_trip_case& c = GetParam();
  const solve_inputs in = frozen_soil_inputs(c.suction_kPa, c.liquid_fraction);
  const double P_star_Y0 = testing::in_stress_unit(c.P_star_Y0_kPa);
  const stress sigma = stress_on_surface(in, P_star_Y0, c.shear_fraction);
  const double kappa_eff = effective_compressibility(in.e_0, in.kappa_0, in.K_f, in.ice_weight, P_star_Y0);
  ASSERT_NEAR(yield_function(sigma.data(), in.suction, in.k_t, in.M, in.m, in.p_star_c, P_star_Y0,
                             in.lambda_0, kappa_eff, in.r, in.beta, in.ice_weight),
              0.0, 1e-12);
  EXPECT_NEAR(solve(in, sigma), P_star_Y0, 1e-10 * P_star_Y0);
}

INSTANTIATE_TEST_SUITE_P(Cases, RoundTrip, ::testing::ValuesIn(round_trip_cases),
                         [](const ::testing::TestParamInfo<round_trip_case>& info) {
                           return info.param.name;
                         });

TEST(InitialStateSolve, MakesNoHeapAllocation) {
  const solve_inputs in = frozen_soil_inputs(20.0, 0.4);
  const stress sigma = stress_on_surface(in, testing::in_stress_unit(300.0), 0.5);
  double P_star_Y0;
  testing::expect_no_heap_allocation([&] { P_star_Y0 = solve(in, sigma); });
  EXPECT_GT(P_star_Y0, 0.0);
}

// X = p + k_t s = 0: F does not depend on the size p0, and the target size has a zero divisor.
TEST(InitialStateSolve, StressAtTheTensileLimitHasNoTargetSize) {
  const solve_inputs in = frozen_soil_inputs(20.0, 0.4);
  const double limit = -in.k_t * in.suction;
  const stress isotropic{limit, limit, limit, 0.0, 0.0, 0.0};
  ASSERT_EQ(shifted_mean_stress(isotropic.data(), in.k_t, in.suction), 0.0);
  EXPECT_TRUE(std::isnan(target_size(isotropic.data(), in.ice_weight, in.m, in.M, in.k_t, in.suction)));
  const stress sheared{limit, limit, limit, 0.1, 0.0, 0.0};
  EXPECT_EQ(target_size(sheared.data(), in.ice_weight, in.m, in.M, in.k_t, in.suction),
            std::numeric_limits<double>::infinity());
}

// A tension beyond the tensile limit at a positive suction: the target size is negative, and its
// power under a non-whole exponent makes the solve end at NaN.
TEST(InitialStateSolve, TensionBeyondTheTensileLimitEndsNonFinite) {
  const solve_inputs in = frozen_soil_inputs(20.0, 0.4);
  const double p = testing::in_stress_unit(-50.0);
  const stress sigma{p, p, p, 0.0, 0.0, 0.0};
  EXPECT_LT(target_size(sigma.data(), in.ice_weight, in.m, in.M, in.k_t, in.suction), 0.0);
  EXPECT_TRUE(std::isnan(solve(in, sigma)));
}

}  // namespace
}  // namespace permalith::model
