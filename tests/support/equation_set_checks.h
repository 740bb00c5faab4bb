// Checks that every local equation set must pass, whatever its equations: bit-identical twins, a
// residual that writes its own entries only, a Jacobian that keeps to its first n columns, and solve
// functions that give the bits of the set's own functions.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>

#include "numerics/newton.h"
#include "support/bit_pattern.h"

namespace permalith::testing {

struct equation_set {
  numerics::residual_fn residual;
  numerics::jacobian_fn jacobian;
  numerics::residual_fn_b residual_b;
  numerics::jacobian_fn_b jacobian_b;
  std::int32_t n;  // the size of the set
};

// The L1 norm of the residual at x, the measure of the Newton solvers' stop test.
double residual_l1_norm(const equation_set& set, std::span<const double> x);

// The residual and the Jacobian at x have the same bits in both interfaces.
::testing::AssertionResult twins_agree_bitwise(const equation_set& set, std::span<const double> x);

// The residual at x has the bits of the expected values f(1..n), entry by entry.
::testing::AssertionResult residual_has_the_bits_of(const equation_set& set, std::span<const double> x,
                                                    std::span<const double> expected);

// The residual writes f(1..n) and nothing past them, with the same bits whatever count it is given.
::testing::AssertionResult residual_writes_its_own_entries(const equation_set& set,
                                                           std::span<const double> x);

// With a leading dimension of n + 2 the Jacobian puts entry (i, k) at (k - 1) * (n + 2) + i, leaves
// rows n + 1 and n + 2 of its n columns at 0 whatever they held, and touches nothing past its n
// columns; interface B told n + 2 clears n + 2 columns of n + 2 entries and fills the same places.
::testing::AssertionResult jacobian_keeps_to_its_columns(const equation_set& set, std::span<const double> x);

// The solve functions of a set, with the refresh that a fill ends with.
struct solve_functions {
  equation_set functions;
  void (*refresh)();
};

// After a refresh, the solve functions of both interfaces give the bits of the set's own residual and
// Jacobian (into a J cleared beforehand) in the orders a solver and the stress update call them: the
// Jacobian and the residual at x, and the residual at x followed by the Jacobian and the residual at
// an x changed in any one entry, so that an iterate held from x is never taken for another.
::testing::AssertionResult solve_functions_agree_bitwise(const equation_set& set,
                                                         const solve_functions& solve,
                                                         std::span<const double> x);

}  // namespace permalith::testing
