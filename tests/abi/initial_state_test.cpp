// Task 1 through the export: the Flag 555 skip, the depth value, the raise of a stress on or outside
// the yield surface, S_seg and e_0, and the points for which no raised value exists.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "abi_support.h"
#include "host/fields.h"
#include "numerics/elementary.h"
#include "support/frozen_soil.h"

namespace permalith::testing {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The parameters that task 1 does not read, poisoned with NaN so that a wrong position shows.
constexpr int unread_parameters[] = {prop::Model_ID, prop::G_0,      prop::gamma, prop::lambda_s,
                                     prop::kappa_s,  prop::lambda_r, prop::p_r,   prop::alpha,
                                     prop::T_0Ref,   prop::P_0Ref,   prop::K_W,   prop::logged_count - 1};

// A stress in host units (kPa, tension positive): three normal components and one shear.
struct host_stress {
  double s11, s22, s33, s12;
};

constexpr host_stress inside_stress{-100.0, -100.0, -100.0, 0.0};
constexpr host_stress outside_stress{-1000.0, -900.0, -950.0, 30.0};
constexpr host_stress tension{50.0, 50.0, 50.0, 0.0};

// Every call starts from poisoned arguments and is compared byte for byte with the four state values
// that the task may write.
class InitialState : public AbiTest {
 protected:
  void SetUp() override {
    AbiTest::SetUp();
    input = poisoned_arguments();
    task_arguments& a = input.args;
    a.set_log_directory(directory_text(log));
    a.task = 1;
    a.Props = frozen_soil_props();
    for (const int i : unread_parameters) a.Props[i] = nan;
    const auto point = frozen_soil_point();
    for (const int i : {point_var::liquid_fraction, point_var::temperature, point_var::suction}) {
      a.point_vars[i] = point[i];
    }
    set_stress(inside_stress);
    a.state_start[state_var::Flag] = 0.0;
    a.y_coord = 0.0;
  }

  void set_stress(const host_stress& s) {
    double* v = input.args.point_vars.data() + point_var::stress_start;
    v[0] = s.s11;
    v[1] = s.s22;
    v[2] = s.s33;
    v[3] = s.s12;
    v[4] = 0.0;
    v[5] = 0.0;
  }
  void set_suction(double kPa) { input.args.point_vars[point_var::suction] = kPa; }

  guarded_arguments call() const {
    guarded_arguments result = input;
    call_user_mod(lib, result.args);
    return result;
  }

  // The steps of every call and nothing else.
  guarded_arguments untouched() const {
    guarded_arguments expected = input;
    expected.args.relay_out = input.args.relay_in;
    expected.args.abort_code = 0;
    return expected;
  }

  // The task's values in stress_unit, each division by U one by Pa and then by 10.
  double Pa() const { return -input.args.Props[prop::P_at]; }
  double in_stress_unit(double host_value) const { return host_value / Pa() / 10.0; }
  double P_ref() const { return in_stress_unit(-input.args.Props[prop::P_star_Y0_at_Y_Ref]); }
  double dP() const { return in_stress_unit(-input.args.Props[prop::Delta_P_star_Y0]); }
  double depth_formula() const {
    return P_ref() + dP() * (input.args.Props[prop::Y_Ref] - input.args.y_coord);
  }

  // The four state values for P_star_Y0 = P in stress_unit.
  guarded_arguments set_up_with(double P) const {
    const double s = in_stress_unit(input.args.point_vars[point_var::suction]);
    const double S0 = in_stress_unit(input.args.Props[prop::S_seg]);
    guarded_arguments expected = untouched();
    expected.args.state_start = {-(P * (10.0 * Pa())), (s > S0 ? s : S0) * (10.0 * Pa()),
                                 input.args.Props[prop::e_0], 555.0};
    return expected;
  }

  scratch_directory log;
  guarded_arguments input;
};

TEST_F(InitialState, Flag555LeavesThePointUntouched) {
  for (const double flag : {555.0, 555.99, 555.5}) {
    SCOPED_TRACE(::testing::Message() << "Flag " << flag);
    input.args.state_start[state_var::Flag] = flag;
    EXPECT_TRUE(same_bytes(untouched(), call()));
  }
}

TEST_F(InitialState, OtherFlagsSetThePointUp) {
  for (const double flag : {554.99, 0.0, 556.0, -555.5, nan}) {
    SCOPED_TRACE(::testing::Message() << "Flag " << flag);
    input.args.state_start[state_var::Flag] = flag;
    EXPECT_TRUE(same_bytes(set_up_with(P_ref()), call()));
  }
}

// Inside the yield surface P = P_d, without the margin: the depth formula below Y_Ref, P_ref at
// and above it.
TEST_F(InitialState, InsideTheSurfaceTakesTheDepthValue) {
  for (const double y : {-4.0, -0.25, 0.0, 5.0}) {
    SCOPED_TRACE(::testing::Message() << "y " << y);
    input.args.y_coord = y;
    const double P_d = y < 0.0 ? P_ref() + (0.0 - y) * dP() : P_ref();
    EXPECT_TRUE(same_bytes(set_up_with(P_d), call()));
  }
}

TEST_F(InitialState, DepthValueFollowsTheReferenceLevel) {
  input.args.Props[prop::Y_Ref] = 12.5;
  input.args.y_coord = 10.0;
  EXPECT_TRUE(same_bytes(set_up_with(P_ref() + (12.5 - 10.0) * dP()), call()));
  input.args.y_coord = 12.5;
  EXPECT_TRUE(same_bytes(set_up_with(P_ref()), call()));
}

// F at the task's stress for P_star_Y0 = P with its kappa_eff, over the scale of its terms, in the
// closed form q^2 / M^2 + C X^2 - X (k_t s + p0).
double relative_yield_value(const task_arguments& a, double P) {
  const auto& p = a.Props;
  const double Pa = -p[prop::P_at];
  const double U = 10.0 * Pa;
  double sigma[6];
  for (int i = 0; i < 6; ++i) sigma[i] = -a.point_vars[point_var::stress_start + i] / U;
  const double s = a.point_vars[point_var::suction] / U;
  const double w = 1.0 - a.point_vars[point_var::liquid_fraction];
  const double E_f =
      (p[prop::E_fRef] - (a.point_vars[point_var::temperature] - p[prop::T_Ref]) * p[prop::E_fIncr]) / U;
  const double K = ((1.0 + p[prop::e_0]) / p[prop::kappa_0]) * P * (1.0 - w) +
                   w * E_f / (3.0 * (1.0 - 2.0 * p[prop::nu_f]));
  const double kappa_eff = (1.0 + p[prop::e_0]) * P / K;
  const double lambda =
      p[prop::lambda_0] * ((1.0 - p[prop::r]) * numerics::exp(-p[prop::beta] * U * s) + p[prop::r]);
  const double pc = -p[prop::p_star_c] / U;
  const double p0 = pc * numerics::pow(P / pc, (p[prop::lambda_0] - kappa_eff) / (lambda - kappa_eff));
  const double mean = (sigma[0] + sigma[1] + sigma[2]) / 3.0;
  const double q2 =
      0.5 * ((sigma[0] - sigma[1]) * (sigma[0] - sigma[1]) + (sigma[1] - sigma[2]) * (sigma[1] - sigma[2]) +
             (sigma[0] - sigma[2]) * (sigma[0] - sigma[2])) +
      1.5 * (sigma[3] * sigma[3] + sigma[4] * sigma[4] + sigma[5] * sigma[5]);
  const double X = mean + p[prop::k_t] * s;
  const double C = numerics::pow(1.0 - w, p[prop::m]);
  const double F = q2 / (p[prop::M] * p[prop::M]) + C * X * X - X * (p[prop::k_t] * s + p0);
  return F / (X * (p[prop::k_t] * s + p0));
}

// Below Y_Ref the solved value exceeds the depth value, so P is 1.01 times a value whose yield
// surface passes through the stress, the same at every depth where it stays the larger.
TEST_F(InitialState, OutsideTheSurfaceTakesTheMarginOverTheSolvedValue) {
  set_stress(outside_stress);
  input.args.y_coord = -2.0;
  const guarded_arguments first = call();
  const double P = first.args.state_start[state_var::P_star_Y0] / -(10.0 * Pa()) / 1.01;
  EXPECT_GT(P, depth_formula());
  EXPECT_NEAR(relative_yield_value(input.args, P), 0.0, 1e-9);
  guarded_arguments expected = set_up_with(P);
  expected.args.state_start[state_var::P_star_Y0] = first.args.state_start[state_var::P_star_Y0];
  EXPECT_TRUE(same_bytes(expected, first));

  input.args.y_coord = -1.0;
  EXPECT_GT(P, depth_formula());
  expected.args.y_coord = -1.0;
  EXPECT_TRUE(same_bytes(expected, call()));
}

// Above Y_Ref with Delta_P_star_Y0 given positive the depth formula grows with height; where it
// exceeds the solved value it is the one raised, although the depth value there is P_ref.
TEST_F(InitialState, OutsideTheSurfaceTakesTheMarginOverALargerDepthFormula) {
  set_stress(outside_stress);
  input.args.Props[prop::Delta_P_star_Y0] = 15.0;
  input.args.y_coord = 10.0;
  EXPECT_TRUE(same_bytes(set_up_with(1.01 * depth_formula()), call()));
}

// A tension at zero suction lies outside every yield surface and solves to a negative value, so the
// depth formula is raised; above Y_Ref it falls below P_ref.
TEST_F(InitialState, AboveTheReferenceLevelTheRaisedDepthFormulaFallsBelowTheReferenceValue) {
  set_stress(tension);
  set_suction(0.0);
  for (const double y : {-3.0, 0.0, 10.0}) {
    SCOPED_TRACE(::testing::Message() << "y " << y);
    input.args.y_coord = y;
    EXPECT_TRUE(same_bytes(set_up_with(1.01 * depth_formula()), call()));
  }
  EXPECT_LT(1.01 * depth_formula(), P_ref());
}

// The larger of the suction and the parameter S_seg (50 kPa); the parameter where the suction is NaN.
TEST_F(InitialState, SuctionThresholdIsTheLargerOfSuctionAndParameter) {
  for (const double suction : {80.0, 50.0, 20.0, nan}) {
    SCOPED_TRACE(::testing::Message() << "suction " << suction);
    set_suction(suction);
    EXPECT_TRUE(same_bytes(set_up_with(P_ref()), call()));
  }
  set_suction(80.0);
  EXPECT_NEAR(call().args.state_start[state_var::S_seg], 80.0, 1e-12);
  set_suction(20.0);
  EXPECT_NEAR(call().args.state_start[state_var::S_seg], 50.0, 1e-12);
}

// The incoming P_star_Y0, S_seg and e_0 play no part; e_0 is always the parameter.
TEST_F(InitialState, IncomingStateValuesAreIgnored) {
  const guarded_arguments poisoned_state = call();
  input.args.state_start = {-5000.0, 999.0, 3.3, 0.0};
  const guarded_arguments other_state = call();
  EXPECT_EQ(std::memcmp(poisoned_state.args.state_start.data(), other_state.args.state_start.data(),
                        sizeof other_state.args.state_start),
            0);
  EXPECT_EQ(other_state.args.state_start[state_var::e_0], 0.8);
}

// At X = p + k_t s = 0 no size of the yield surface changes F: a zero stress (on the surface) and a
// pure shear (outside it) at zero suction keep the depth value without the margin.
TEST_F(InitialState, StressAtTheTensileLimitKeepsTheDepthValue) {
  set_suction(0.0);
  input.args.y_coord = -3.0;
  for (const host_stress& s : {host_stress{0.0, 0.0, 0.0, 0.0}, host_stress{10.0, -10.0, 0.0, 5.0}}) {
    SCOPED_TRACE(::testing::Message()
                 << "stress " << s.s11 << ", " << s.s22 << ", " << s.s33 << ", " << s.s12);
    set_stress(s);
    EXPECT_TRUE(same_bytes(set_up_with(depth_formula()), call()));
  }
}

// A tension at a positive suction makes the solve end at NaN: the depth value stays, without the
// margin.
TEST_F(InitialState, NonFiniteSolvedValueKeepsTheDepthValue) {
  set_stress(tension);
  set_suction(20.0);
  input.args.y_coord = -3.0;
  EXPECT_TRUE(same_bytes(set_up_with(depth_formula()), call()));
}

// A point without a level lies at the reference level: P_ref inside, 1.01 P_ref where P_ref is
// larger than the solved value.
TEST_F(InitialState, NaNLevelCountsAsTheReferenceLevel) {
  for (const bool nan_coordinate : {true, false}) {
    SCOPED_TRACE(nan_coordinate ? "y_coord NaN" : "Y_Ref NaN");
    input.args.y_coord = nan_coordinate ? nan : -3.0;
    input.args.Props[prop::Y_Ref] = nan_coordinate ? 0.0 : nan;
    set_stress(inside_stress);
    EXPECT_TRUE(same_bytes(set_up_with(P_ref()), call()));
    set_stress(tension);
    set_suction(0.0);
    EXPECT_TRUE(same_bytes(set_up_with(1.01 * P_ref()), call()));
    set_suction(20.0);
  }
}

}  // namespace
}  // namespace permalith::testing
