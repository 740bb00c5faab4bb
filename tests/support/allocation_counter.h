// Counts the heap allocations of the test program (the global operator new is replaced), so that a
// test can show that a routine makes none.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>

namespace permalith::testing {

// The number of calls of the global operator new (single and array forms) so far.
std::size_t heap_allocations() noexcept;

// False when the replacement is not in force, as under a memory checker that replaces operator new
// itself; a test that relies on the count then has nothing to measure.
bool heap_allocations_counted();

// Makes the call and expects it to make no heap allocation. Where the count is not in force the
// test is marked skipped instead, so that it cannot pass without measuring; the call is made all
// the same, and the checks that follow it still count.
template <class Call>
void expect_no_heap_allocation(Call&& call) {
  const bool counted = heap_allocations_counted();
  const std::size_t before = heap_allocations();
  call();
  const std::size_t allocations = heap_allocations() - before;
  if (!counted) GTEST_SKIP() << "operator new is not the counting one";
  EXPECT_EQ(allocations, 0u) << "heap allocations";
}

}  // namespace permalith::testing
