// The task call through its export: the steps of every call, the dispatch, tasks 3 to 6, and task
// numbers that ask for nothing, each call compared byte for byte with what the task may write.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>

#include "abi_support.h"
#include "host/fields.h"
#include "support/frozen_soil.h"

namespace permalith::testing {
namespace {

// The isotropic stiffness of G and K, column-major.
std::array<double, 36> isotropic(double G, double K) {
  std::array<double, 36> D{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j)
      D[6 * j + i] = i == j ? 1.3333333333333333 * G + K : K - 0.6666666666666666 * G;
  }
  for (int i = 3; i < 6; ++i) D[6 * i + i] = G;
  return D;
}

// A point whose moduli are exact binary numbers: E_f = 1000 - (-5 - 0) * 10 = 1050, so the ice's
// shear modulus is 0.5 * 1050 / 1.25 = 420 and its bulk modulus 1050 / 3 / 0.5 = 700; the
// skeleton's bulk modulus is 100 * (2 / 0.25) = 800 and its shear modulus 300.
void set_exact_point(task_arguments& a, double liquid_fraction, bool state_zero) {
  a.Props[prop::T_Ref] = 0.0;
  a.Props[prop::E_fRef] = 1000.0;
  a.Props[prop::E_fIncr] = 10.0;
  a.Props[prop::nu_f] = 0.25;
  a.Props[prop::G_0] = 300.0;
  a.Props[prop::kappa_0] = 0.25;
  a.point_vars[point_var::liquid_fraction] = liquid_fraction;
  a.point_vars[point_var::temperature] = -5.0;
  a.state_start[state_var::P_star_Y0] = state_zero ? 0.0 : -100.0;
  a.state_start[state_var::e_0] = state_zero ? 0.0 : 1.0;
}

struct stiffness_case {
  const char* name;
  std::int32_t task;
  std::int32_t water_modulus_flag;
  double liquid_fraction;
  bool state_zero;  // a point that task 1 has not set up
  double K_W;
  double G;
  double K;
  bool writes_water_modulus;
  double water_modulus;
};

constexpr double unwritten = 0.0;

const stiffness_case stiffness_cases[] = {
    // The moduli mixed by the ice weight w = 1 - liquid fraction.
    {"no_ice", 6, 0, 1.0, false, 2000.0, 300.0, 800.0, false, unwritten},
    {"all_ice", 6, 0, 0.0, false, 2000.0, 420.0, 700.0, false, unwritten},
    {"half_ice", 6, 0, 0.5, false, 2000.0, 360.0, 750.0, false, unwritten},
    {"state_not_set_up_gives_ice_bulk_modulus_alone", 6, 0, 0.5, true, 2000.0, 360.0, 350.0, false,
     unwritten},
    // Task 3 adds the pore-water bulk modulus only when asked with the flag 1.
    {"task3_flag_0", 3, 0, 0.5, false, 2000.0, 360.0, 750.0, false, unwritten},
    {"task3_flag_2", 3, 2, 0.5, false, 2000.0, 360.0, 750.0, false, unwritten},
    {"task3_flag_minus_1", 3, -1, 0.5, false, 2000.0, 360.0, 750.0, false, unwritten},
    {"task6_flag_1", 6, 1, 0.5, false, 2000.0, 360.0, 750.0, false, unwritten},
    // K below K_W: K_W - w (K_W - K) = 2000 - 0.5 * 1250.
    {"water_stiffer_than_mix", 3, 1, 0.5, false, 2000.0, 360.0, 750.0, true, 1375.0},
    {"water_stiffer_no_ice", 3, 1, 1.0, false, 2000.0, 300.0, 800.0, true, 2000.0},
    {"water_stiffer_all_ice", 3, 1, 0.0, false, 2000.0, 420.0, 700.0, true, 700.0},
    // K at or above K_W: K_W itself.
    {"water_as_stiff_as_mix", 3, 1, 0.5, false, 750.0, 360.0, 750.0, true, 750.0},
    {"water_softer_than_mix", 3, 1, 0.5, false, 500.0, 360.0, 750.0, true, 500.0},
};

// gtest names a case by its name instead of dumping its bytes, padding included.
void PrintTo(const stiffness_case& c, std::ostream* out) { *out << c.name; }

class Stiffness : public TaskCall, public ::testing::WithParamInterface<stiffness_case> {};

TEST_P(Stiffness, WritesAll36EntriesAndTheWaterModulusOnlyWhenAsked) {
  const stiffness_case& c = GetParam();
  input.args.task = c.task;
  input.args.water_modulus_flag = c.water_modulus_flag;
  input.args.Props[prop::K_W] = c.K_W;
  set_exact_point(input.args, c.liquid_fraction, c.state_zero);

  guarded_arguments expected = after_every_call(input);
  expected.args.stiffness = isotropic(c.G, c.K);
  if (c.writes_water_modulus) expected.args.water_modulus = c.water_modulus;
  EXPECT_TRUE(same_bytes(expected, call(input)));
}

INSTANTIATE_TEST_SUITE_P(Cases, Stiffness, ::testing::ValuesIn(stiffness_cases),
                         [](const ::testing::TestParamInfo<stiffness_case>& info) {
                           return info.param.name;
                         });

// The moduli in the order of operations of the model, for inputs whose roundings show that order.
struct moduli {
  double w, G, K;
};
moduli frozen_soil_moduli(const task_arguments& a) {
  const auto& p = a.Props;
  const double P = a.state_start[state_var::P_star_Y0];
  const double e = a.state_start[state_var::e_0];
  const double w = 1 - a.point_vars[point_var::liquid_fraction];
  const double E_f =
      p[prop::E_fRef] - (a.point_vars[point_var::temperature] - p[prop::T_Ref]) * p[prop::E_fIncr];
  const double G = p[prop::G_0] * (1 - w) + (0.5 * E_f / (1 + p[prop::nu_f])) * w;
  const double K =
      (-P) * ((e + 1) / p[prop::kappa_0]) * (1 - w) + (E_f / 3 / ((1 - p[prop::nu_f]) - p[prop::nu_f])) * w;
  return {w, G, K};
}

TEST_F(TaskCall, FrozenSoilStiffnessAndWaterModulusBitForBit) {
  const auto props = frozen_soil_props();
  const auto point = frozen_soil_point();
  std::memcpy(input.args.Props.data(), props.data(), sizeof props);
  input.args.point_vars[point_var::temperature] = point[point_var::temperature];
  input.args.water_modulus_flag = 1;
  // Mixes of skeleton and ice in which a change of the order of operations changes the last bits.
  const struct { double P_star_Y0, e_0; } states[] = {{-212.345, 0.7654}, {-1500.5, 0.55}};
  for (const auto& state : states) {
    input.args.state_start[state_var::P_star_Y0] = state.P_star_Y0;
    input.args.state_start[state_var::e_0] = state.e_0;
    for (const double liquid_fraction : {0.0, 0.4, 0.95, 0.9999, 1.0}) {
      for (const std::int32_t task : {3, 6}) {
        SCOPED_TRACE(::testing::Message() << "task " << task << ", P_star_Y0 " << state.P_star_Y0
                                          << ", liquid fraction " << liquid_fraction);
        input.args.task = task;
        input.args.point_vars[point_var::liquid_fraction] = liquid_fraction;
        const moduli m = frozen_soil_moduli(input.args);
        ASSERT_LT(m.K, props[prop::K_W]);
        guarded_arguments expected = after_every_call(input);
        expected.args.stiffness = isotropic(m.G, m.K);
        if (task == 3) expected.args.water_modulus = props[prop::K_W] - m.w * (props[prop::K_W] - m.K);
        EXPECT_TRUE(same_bytes(expected, call(input)));
      }
    }
  }
}

TEST_F(TaskCall, NaNBulkModulusGivesTheWaterModulusItself) {
  // kappa_0 = 0 with no skeleton weight: an infinite skeleton modulus times 0.
  input.args.task = 3;
  input.args.water_modulus_flag = 1;
  input.args.Props[prop::K_W] = 2000.0;
  set_exact_point(input.args, 0.0, false);
  input.args.Props[prop::kappa_0] = 0.0;
  const guarded_arguments result = call(input);

  EXPECT_EQ(result.args.water_modulus, 2000.0);
  const std::array<double, 36> pattern = isotropic(420.0, 1.0);
  for (int k = 0; k < 36; ++k) {
    const bool normal = k % 6 < 3 && k / 6 < 3;
    if (normal) {
      EXPECT_TRUE(std::isnan(result.args.stiffness[k])) << "entry " << k;
    } else {
      EXPECT_EQ(bit_pattern(result.args.stiffness[k]), bit_pattern(pattern[k])) << "entry " << k;
    }
  }
  guarded_arguments expected = after_every_call(input);
  expected.args.stiffness = result.args.stiffness;
  expected.args.water_modulus = 2000.0;
  EXPECT_TRUE(same_bytes(expected, result));
}

TEST_F(TaskCall, UntestedDivisorsReachTheHost) {
  // nu_f = 0.5 leaves the ice's bulk modulus without a divisor: K is infinite; the shear modulus
  // 300 * 0.5 + (0.5 * 1050 / 1.5) * 0.5 = 325 stays finite.
  input.args.task = 6;
  set_exact_point(input.args, 0.5, false);
  input.args.Props[prop::nu_f] = 0.5;
  const guarded_arguments result = call(input);
  guarded_arguments expected = after_every_call(input);
  expected.args.stiffness = isotropic(325.0, std::numeric_limits<double>::infinity());
  EXPECT_TRUE(same_bytes(expected, result));
}

TEST_F(TaskCall, Task4GivesTheNumberOfStateVariables) {
  input.args.task = 4;
  guarded_arguments expected = after_every_call(input);
  expected.args.n_state_vars = 4;
  EXPECT_TRUE(same_bytes(expected, call(input)));
}

TEST_F(TaskCall, Task5GivesTheFourFlags) {
  input.args.task = 5;
  guarded_arguments expected = after_every_call(input);
  expected.args.attr_1 = 0;
  expected.args.attr_2 = 1;
  expected.args.attr_3 = 0;
  expected.args.attr_4 = 0;
  EXPECT_TRUE(same_bytes(expected, call(input)));
}

TEST_F(TaskCall, OtherTaskNumbersOnlyCopyTheRelayAndClearTheAbortCode) {
  for (const std::int32_t task : {0, 7, -1, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(::testing::Message() << "task " << task);
    input.args.task = task;
    EXPECT_TRUE(same_bytes(after_every_call(input), call(input)));
  }
}

TEST_F(TaskCall, RelayIsCopiedBitForBitOnEveryCall) {
  const std::uint64_t signalling_nan = 0x7FF0000000000001u;
  const std::uint64_t negative_signalling_nan = 0xFFF4000000000000u;
  std::array<unsigned char, 8> patterns[3];
  std::memcpy(patterns[0].data(), &signalling_nan, 8);
  std::memcpy(patterns[1].data(), &negative_signalling_nan, 8);
  patterns[2] = {0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x01, 0xFF, 0x80};
  set_exact_point(input.args, 0.5, false);
  for (const std::int32_t task : {0, 3, 4, 5, 6, 99}) {
    for (const auto& pattern : patterns) {
      SCOPED_TRACE(::testing::Message() << "task " << task << ", pattern " << (&pattern - patterns));
      input.args.task = task;
      input.args.relay_in = pattern;
      const guarded_arguments result = call(input);
      EXPECT_EQ(result.args.relay_out, pattern);
      EXPECT_EQ(result.args.relay_in, pattern);
    }
  }
}

}  // namespace
}  // namespace permalith::testing
