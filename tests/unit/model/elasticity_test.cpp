// The elasticity of the mix: the two forms of the ice's bulk modulus kept apart, the mix's end members,
// and the written orders of the mix's bulk modulus and kappa_eff, which differ only by rounding.
#include "model/elasticity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "support/bit_pattern.h"
#include "support/random_values.h"

namespace permalith::model {
namespace {

using testing::bit_pattern;

// At the frozen soil's nu_f of 0.3, 1 - 2 nu_f and (1 - nu_f) - nu_f differ in the last bit: each form
// keeps its own, so folding one into the other would change the stress update or task 3.
TEST(IceBulkModulus, EachWrittenFormKeepsItsOwnRounding) {
  const double E_f = 1.0e6;
  const double nu_f = 0.3;
  ASSERT_NE(1.0 - 2.0 * nu_f, (1.0 - nu_f) - nu_f);
  EXPECT_EQ(bit_pattern(ice_bulk_modulus(E_f, nu_f)), bit_pattern(E_f / 3.0 / (1.0 - 2.0 * nu_f)));
  EXPECT_EQ(bit_pattern(ice_bulk_modulus_split(E_f, nu_f)), bit_pattern(E_f / 3.0 / ((1.0 - nu_f) - nu_f)));
  EXPECT_NE(bit_pattern(ice_bulk_modulus(E_f, nu_f)), bit_pattern(ice_bulk_modulus_split(E_f, nu_f)));
}

// Task 3's point with the given ice weight, the other values those of a plausible frozen soil.
stiffness_input point_of(double ice_weight) {
  return {.P_star_Y0 = 200.0,
          .void_ratio = 0.8,
          .liquid_fraction = 1.0 - ice_weight,
          .temperature = -5.0,
          .T_Ref = 0.0,
          .E_fRef = 1.0e6,
          .E_fIncr = 2.0e4,
          .nu_f = 0.3,
          .G_0 = 5000.0,
          .kappa_0 = 0.02};
}

// Without ice the mix is the skeleton, with ice alone the ice: G and K are theirs to the last bit.
TEST(MixedModuli, EndMembersAreTheSkeletonAndTheIce) {
  const stiffness_input skeleton = point_of(0.0);
  const mixed_moduli no_ice = moduli_in_host_units(skeleton);
  EXPECT_EQ(bit_pattern(no_ice.G), bit_pattern(skeleton.G_0));
  EXPECT_EQ(bit_pattern(no_ice.K),
            bit_pattern(skeleton_bulk_modulus(skeleton.void_ratio, skeleton.kappa_0, skeleton.P_star_Y0)));

  const stiffness_input ice = point_of(1.0);
  const double E_f = ice_youngs_modulus(ice.E_fRef, ice.E_fIncr, ice.temperature, ice.T_Ref);
  EXPECT_EQ(E_f, 1.1e6);
  const mixed_moduli all_ice = moduli_in_host_units(ice);
  EXPECT_EQ(bit_pattern(all_ice.G), bit_pattern(ice_shear_modulus(E_f, ice.nu_f)));
  EXPECT_EQ(bit_pattern(all_ice.K), bit_pattern(ice_bulk_modulus_split(E_f, ice.nu_f)));
  EXPECT_EQ(bit_pattern(bulk_modulus_of_mix(ice.void_ratio, ice.kappa_0, ice.P_star_Y0, E_f, ice.nu_f, 1.0)),
            bit_pattern(ice_bulk_modulus(E_f, ice.nu_f)));
}

// The stress update, the initial state and task 3 write the mix's bulk modulus and kappa_eff in their
// own orders: at points of a fixed-seed random table they agree to a few roundings, so that each one
// weights the skeleton by 1 - w and the ice by w.
TEST(MixedModuli, WrittenFormsAgreeToRounding) {
  constexpr std::uint64_t seed = 20240613;
  testing::random_values random(seed);
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed << ", trial " << trial);
    stiffness_input in = point_of(random.uniform(0.0, 1.0));
    in.P_star_Y0 = random.uniform(10.0, 2000.0);
    in.void_ratio = random.uniform(0.3, 1.5);
    in.temperature = random.uniform(-20.0, -0.1);
    in.nu_f = random.uniform(0.2, 0.45);
    in.kappa_0 = random.uniform(0.005, 0.05);
    const double w = 1.0 - in.liquid_fraction;
    const double E_f = ice_youngs_modulus(in.E_fRef, in.E_fIncr, in.temperature, in.T_Ref);

    const mixed_moduli task_3 = moduli_in_host_units(in);
    const double K = bulk_modulus_of_mix(in.void_ratio, in.kappa_0, in.P_star_Y0, E_f, in.nu_f, w);
    EXPECT_EQ(bit_pattern(task_3.G), bit_pattern(shear_modulus_of_mix(in.G_0, E_f, in.nu_f, w)));
    EXPECT_NEAR(task_3.K, K, 1e-14 * K);
    const double initial_state_K = bulk_modulus_of_mix_initial_state(
        in.void_ratio, in.kappa_0, ice_bulk_modulus_split(E_f, in.nu_f), w, in.P_star_Y0);
    EXPECT_NEAR(initial_state_K, K, 1e-14 * K);

    const double kappa_eff = kappa_eff_of_mix(in.void_ratio, in.P_star_Y0, K);
    const double initial_state_kappa_eff = effective_compressibility(
        in.void_ratio, in.kappa_0, ice_bulk_modulus_split(E_f, in.nu_f), w, in.P_star_Y0);
    EXPECT_NEAR(initial_state_kappa_eff, kappa_eff, 1e-14 * kappa_eff);
  }
}

}  // namespace
}  // namespace permalith::model
