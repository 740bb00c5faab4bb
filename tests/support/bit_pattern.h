// The bits of a double, for comparisons that must be exact to the last bit, the sign of 0 and the
// payload of a NaN.
#pragma once

#include <bit>
#include <cstdint>

namespace permalith::testing {

constexpr std::uint64_t bit_pattern(double v) { return std::bit_cast<std::uint64_t>(v); }

}  // namespace permalith::testing
