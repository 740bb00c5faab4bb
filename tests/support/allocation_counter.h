// Counts the heap allocations of the test program (the global operator new is replaced), so that a
// test can show that a routine makes none.
#pragma once

#include <cstddef>

namespace permalith::testing {

// The number of calls of the global operator new (single and array forms) so far.
std::size_t heap_allocations() noexcept;

}  // namespace permalith::testing
