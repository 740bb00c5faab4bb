// The local time of day as a whole number of milliseconds since midnight.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace permalith {

// The library itself never asks for the time of day; a host or a test may.
// ms: the milliseconds since local midnight, 0 to 86399999. The date, the time zone and the
// fractions of a millisecond do not enter.
void ms_since_midnight(std::int32_t& ms) noexcept;

// The milliseconds since midnight of the given time of day, in 32-bit integers.
std::int32_t ms_of_time_of_day(const platform::time_of_day& time) noexcept;

}  // namespace permalith
