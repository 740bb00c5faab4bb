// The Jacobian check itself: a right Jacobian passes, one with a flipped sign or a NaN fails, and
// the failure names the entry with both values.
#include "support/jacobian_check.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace permalith::testing {
namespace {

// A small system whose every entry but one depends on x:
// R = (x1^2 x2 - 2, sin x1 + x2 x3^2, exp x3 - x1 x2).
void residual(const std::int32_t&, const double* x, double* f) {
  f[0] = x[0] * x[0] * x[1] - 2.0;
  f[1] = std::sin(x[0]) + x[1] * x[2] * x[2];
  f[2] = std::exp(x[2]) - x[0] * x[1];
}

void right_jacobian(const std::int32_t&, const double* x, double* J, const std::int32_t& ld) {
  J[0] = 2.0 * x[0] * x[1];
  J[1] = std::cos(x[0]);
  J[2] = -x[1];
  J[ld + 0] = x[0] * x[0];
  J[ld + 1] = x[2] * x[2];
  J[ld + 2] = -x[0];
  J[2 * ld + 0] = 0.0;
  J[2 * ld + 1] = 2.0 * x[1] * x[2];
  J[2 * ld + 2] = std::exp(x[2]);
}

// J(2,3) with its sign flipped.
void flipped_jacobian(const std::int32_t& n, const double* x, double* J, const std::int32_t& ld) {
  right_jacobian(n, x, J, ld);
  J[2 * ld + 1] = -J[2 * ld + 1];
}

void nan_jacobian(const std::int32_t& n, const double* x, double* J, const std::int32_t& ld) {
  right_jacobian(n, x, J, ld);
  J[ld] = std::numeric_limits<double>::quiet_NaN();
}

void residual_b(const double* x, double* f, const std::int32_t& n) { residual(n, x, f); }
void right_jacobian_b(const std::int32_t& n, const double* x, double* J) { right_jacobian(n, x, J, n); }
void flipped_jacobian_b(const std::int32_t& n, const double* x, double* J) { flipped_jacobian(n, x, J, n); }

constexpr std::array<double, 3> point{0.7, -1.3, 0.4};

TEST(JacobianCheck, PassesTheRightJacobianInBothInterfaces) {
  EXPECT_TRUE(jacobian_matches(residual, right_jacobian, point));
  EXPECT_TRUE(jacobian_matches(residual_b, right_jacobian_b, point));
}

TEST(JacobianCheck, NamesTheOneEntryWithAFlippedSign) {
  for (const auto& mismatches : {jacobian_mismatches(residual, flipped_jacobian, point),
                                 jacobian_mismatches(residual_b, flipped_jacobian_b, point)}) {
    ASSERT_EQ(mismatches.size(), 1u);
    EXPECT_EQ(mismatches[0].row, 2);
    EXPECT_EQ(mismatches[0].column, 3);
    const double exact = 2.0 * point[1] * point[2];
    EXPECT_EQ(mismatches[0].analytic, -exact);
    EXPECT_NEAR(mismatches[0].numeric, exact, 1e-9);
  }
  const ::testing::AssertionResult result = jacobian_matches(residual, flipped_jacobian, point);
  EXPECT_FALSE(result);
  EXPECT_NE(std::string(result.message()).find("J(2,3): analytic 1.04"), std::string::npos)
      << result.message();
}

TEST(JacobianCheck, FailsANaNEntry) {
  const auto mismatches = jacobian_mismatches(residual, nan_jacobian, point);
  ASSERT_EQ(mismatches.size(), 1u);
  EXPECT_EQ(mismatches[0].row, 1);
  EXPECT_EQ(mismatches[0].column, 2);
}

}  // namespace
}  // namespace permalith::testing
