// The yield function and the flow direction: where the surface meets the mean-stress axis, the
// gradient relation between n and F, the ice weighting of the flow rule and the NaN limits.
#include "model/yield_surface.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <span>

#include "numerics/elementary.h"
#include "support/bit_pattern.h"
#include "support/frozen_soil_model.h"
#include "support/jacobian_check.h"
#include "support/random_values.h"
#include "support/reference_equations.h"

namespace permalith::model {
namespace {

using testing::bit_pattern;

// The arguments of both routines but the stress, from the shared frozen-soil point.
struct surface {
  double suction, k_t, M, m, gamma, p_star_c, P_star_Y0, lambda_0, kappa_eff, r, beta, ice_weight;

  static surface frozen_soil(double ice_weight) {
    const auto pt = testing::frozen_soil_model_point();
    return {pt.q.s, pt.in.k_t,      pt.in.M,        pt.in.m, pt.in.gamma, pt.q.pc,
            pt.q.P, pt.in.lambda_0, pt.q.kappa_eff, pt.in.r, pt.q.beta,   ice_weight};
  }
  double F(const double* stress) const {
    return yield_function(stress, suction, k_t, M, m, p_star_c, P_star_Y0, lambda_0, kappa_eff, r, beta,
                          ice_weight);
  }
  std::array<double, 6> n(const double* stress) const {
    std::array<double, 6> direction;
    flow_direction(stress, suction, k_t, M, p_star_c, P_star_Y0, lambda_0, gamma, kappa_eff, r, beta,
                   ice_weight, direction.data());
    return direction;
  }
  double p0() const { return yield_surface_size(suction, p_star_c, P_star_Y0, lambda_0, kappa_eff, r, beta); }
};

// A general stress with all six components, compression-positive, in stress_unit.
constexpr std::array<double, 6> general_stress{0.62, 0.39, 0.27, 0.032, -0.011, 0.018};

std::array<double, 6> hydrostatic(double p) { return {p, p, p, 0.0, 0.0, 0.0}; }

// Surfaces and stresses of a fixed-seed random table around the frozen-soil point.
surface random_surface(testing::random_values& random) {
  surface s = surface::frozen_soil(random.uniform(0.0, 0.95));
  s.suction = random.uniform(0.0, 1.5);
  s.k_t = random.uniform(0.05, 0.5);
  s.M = random.uniform(0.8, 1.6);
  s.m = random.uniform(0.5, 2.5);
  s.gamma = random.uniform(0.5, 2.5);
  s.p_star_c = random.uniform(0.05, 0.2);
  s.P_star_Y0 = random.uniform(0.15, 0.6);
  s.lambda_0 = random.uniform(0.1, 0.25);
  s.kappa_eff = random.uniform(0.005, 0.05);
  s.r = random.uniform(0.5, 0.95);
  s.beta = random.uniform(0.1, 1.0);
  return s;
}

std::array<double, 6> random_stress(testing::random_values& random) {
  std::array<double, 6> stress;
  for (int i = 0; i < 6; ++i) stress[i] = i < 3 ? random.uniform(0.02, 0.8) : random.uniform(-0.1, 0.1);
  return stress;
}

// The stress update's predictor computes the size p0 and the ice factor C once for both of its
// tests: F from them has the bits of F from the arguments.
TEST(YieldFunction, OfItsSizeAndIceFactorHasTheSameBits) {
  constexpr std::uint64_t seed = 20240612;
  testing::random_values random(seed);
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed << ", trial " << trial);
    const surface s = random_surface(random);
    const auto stress = random_stress(random);
    const double p0 =
        yield_surface_size(s.suction, s.p_star_c, s.P_star_Y0, s.lambda_0, s.kappa_eff, s.r, s.beta);
    const double C = ice_factor(s.ice_weight, s.m);
    EXPECT_EQ(bit_pattern(yield_function_of_size(stress.data(), p0, C, s.suction, s.k_t, s.M)),
              bit_pattern(s.F(stress.data())));
  }
}

std::array<double, 6> gradient_of_F(const surface& s, const std::array<double, 6>& stress) {
  const auto J = testing::central_difference_jacobian([&](const double* x, double* f) { f[0] = s.F(x); }, 1,
                                                      stress, {.scale = std::vector<double>(6, 0.1)});
  std::array<double, 6> gradient;
  std::copy(J.begin(), J.end(), gradient.begin());
  return gradient;
}

TEST(FlowDirection, IsTheGradientOfFWithoutIce) {
  const surface s = surface::frozen_soil(0.0);
  const auto n = s.n(general_stress.data());
  const auto gradient = gradient_of_F(s, general_stress);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(n[i], gradient[i], 1e-9) << "n(" << i + 1 << ")";
}

// With ice, (1 - w)^m weights only the square term of F and (1 - w)^gamma the whole volumetric
// term of the potential: n keeps the deviatoric part of the gradient of F and changes the
// volumetric part, the same amount in each normal component, to A * (2p + ps - p0) in all.
TEST(FlowDirection, WithIceDiffersFromTheGradientOfFOnlyInItsVolumetricPart) {
  const surface s = surface::frozen_soil(0.4);
  const auto n = s.n(general_stress.data());
  const auto gradient = gradient_of_F(s, general_stress);
  const double shift = n[0] - gradient[0];
  EXPECT_GT(std::abs(shift), 1e-3);
  for (int i = 1; i < 3; ++i) EXPECT_NEAR(n[i] - gradient[i], shift, 1e-9) << "n(" << i + 1 << ")";
  for (int i = 3; i < 6; ++i) EXPECT_NEAR(n[i], gradient[i], 1e-9) << "n(" << i + 1 << ")";
  const double A = numerics::pow(1.0 - s.ice_weight, s.gamma);
  const double p = mean_stress(general_stress.data());
  EXPECT_NEAR((n[0] + n[1]) + n[2], A * (2.0 * p + s.k_t * s.suction - s.p0()), 1e-15);
}

TEST(FlowDirection, IsPurelyDeviatoricUnderFullIce) {
  const surface s = surface::frozen_soil(1.0);
  const auto n = s.n(general_stress.data());
  EXPECT_NEAR((n[0] + n[1]) + n[2], 0.0, 1e-15);
  const double p = mean_stress(general_stress.data());
  const double ps = s.k_t * s.suction;
  const double q2 = deviatoric_stress_squared(general_stress.data());
  EXPECT_NEAR(s.F(general_stress.data()), q2 / (s.M * s.M) - (p + ps) * (ps + s.p0()), 1e-15);
}

// The shear components enter n(1..3) not at all and n(4..6) as 3 sigma_i / M^2.
TEST(FlowDirection, ShearEntersOnlyTheShearComponents) {
  const surface s = surface::frozen_soil(0.4);
  std::array<double, 6> unsheared = general_stress;
  unsheared[3] = unsheared[4] = unsheared[5] = 0.0;
  const auto n = s.n(general_stress.data());
  const auto n_unsheared = s.n(unsheared.data());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(bit_pattern(n[i]), bit_pattern(n_unsheared[i]));
  for (int i = 3; i < 6; ++i) EXPECT_DOUBLE_EQ(n[i], 3.0 * general_stress[i] / (s.M * s.M));
}

// At zero suction the exponent of p0(s) is 1, so the size is P_star_Y0 itself.
TEST(YieldFunction, SizeAtZeroSuctionIsP_star_Y0) {
  surface s = surface::frozen_soil(0.4);
  s.suction = 0.0;
  EXPECT_DOUBLE_EQ(s.p0(), s.P_star_Y0);
  const double p = mean_stress(general_stress.data());
  const double C = numerics::pow(1.0 - s.ice_weight, s.m);
  const double q2 = deviatoric_stress_squared(general_stress.data());
  EXPECT_NEAR(s.F(general_stress.data()), q2 / (s.M * s.M) + p * (C * p - s.P_star_Y0), 1e-15);
}

// The tensile limit p = -k_t s lies on the surface for every ice weight; values chosen so that the
// mean stress is exact.
TEST(YieldFunction, VanishesAtTheTensileLimitForEveryIceWeight) {
  for (const double w : {0.0, 0.4, 1.0}) {
    surface s = surface::frozen_soil(w);
    s.k_t = 0.5;
    s.suction = 0.25;
    EXPECT_EQ(s.F(hydrostatic(-0.125).data()), 0.0) << "ice weight " << w;
  }
}

// Without ice the surface is the critical-state ellipse through p = p0(s) and p = -k_t s.
TEST(YieldFunction, WithoutIceMeetsTheAxisAtTheSize) {
  const surface s = surface::frozen_soil(0.0);
  EXPECT_NEAR(s.F(hydrostatic(s.p0()).data()), 0.0, 1e-16);
  EXPECT_LT(s.F(hydrostatic(0.5 * s.p0()).data()), 0.0);
  EXPECT_GT(s.F(hydrostatic(1.01 * s.p0()).data()), 0.0);
}

// P_star_Y0 and p_star_c of opposite signs under a fractional exponent: the power is NaN, and with it
// F and the normal components of n, while the shear components do not depend on p0.
TEST(YieldFunction, OppositeSignsOfSizeAndReferenceGiveNaN) {
  surface s = surface::frozen_soil(0.4);
  s.P_star_Y0 = -s.P_star_Y0;
  EXPECT_TRUE(std::isnan(s.F(general_stress.data())));
  const auto n = s.n(general_stress.data());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isnan(n[i])) << "n(" << i + 1 << ")";
  for (int i = 3; i < 6; ++i) EXPECT_TRUE(std::isfinite(n[i])) << "n(" << i + 1 << ")";
}

// F and n against the equations written out one quantity per line, bit for bit: at the points of
// the tests above and at a fixed-seed random table. A regrouped q^2 or v shows here even where it
// changes only the last bit.
testing::reference::surface_arguments arguments_of(const surface& s) {
  return {s.suction,  s.k_t,       s.M, s.m,    s.gamma,     s.p_star_c,
          s.lambda_0, s.kappa_eff, s.r, s.beta, s.ice_weight};
}

void expect_written_equations(const surface& s, const std::array<double, 6>& stress) {
  const auto a = arguments_of(s);
  EXPECT_EQ(bit_pattern(s.F(stress.data())),
            bit_pattern(testing::reference::yield_function(stress.data(), s.P_star_Y0, a)));
  const auto n = s.n(stress.data());
  const auto n_written = testing::reference::flow_direction(stress.data(), s.P_star_Y0, a);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(bit_pattern(n[i]), bit_pattern(n_written[i])) << "n(" << i + 1 << ")";
}

TEST(YieldSurface, FollowsTheWrittenEquationsAtTheTestPoints) {
  std::array<double, 6> unsheared = general_stress;
  unsheared[3] = unsheared[4] = unsheared[5] = 0.0;
  for (const double w : {0.0, 0.4, 1.0}) {
    const surface s = surface::frozen_soil(w);
    for (const auto& stress : {general_stress, unsheared, hydrostatic(s.p0()), hydrostatic(0.5 * s.p0())}) {
      SCOPED_TRACE(::testing::Message() << "ice weight " << w << ", stress " << stress[0] << ", " << stress[1]
                                        << ", " << stress[2] << ", " << stress[3]);
      expect_written_equations(s, stress);
    }
  }
}

TEST(YieldSurface, FollowsTheWrittenEquationsOnARandomTable) {
  constexpr std::uint64_t seed = 20240613;
  testing::random_values random(seed);
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed << ", trial " << trial);
    const surface s = random_surface(random);
    expect_written_equations(s, random_stress(random));
  }
}

}  // namespace
}  // namespace permalith::model
