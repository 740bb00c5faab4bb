// Counts the heap allocations of the test program (the global operator new is replaced), so that a
// test can show that a routine makes none.
#pragma once

#include <cstddef>

namespace permalith::testing {

// The number of calls of the global operator new (single and array forms) so far.
std::size_t heap_allocations() noexcept;

// False when the replacement is not in force, as under a memory checker that replaces operator new
// itself; a test that relies on the count then has nothing to measure.
bool heap_allocations_counted();

}  // namespace permalith::testing
