// The integer part of the state variable Flag, as tasks 1 and 2 read it.
#pragma once

#include <cmath>
#include <cstdint>

namespace permalith {

// Truncates toward zero. A NaN or a value outside the 32-bit range has no integer part of that
// range; it gives -2147483648, the value of the processor's truncating conversion.
inline std::int32_t flag_integer_part(double flag) noexcept {
  if (!(flag > -2147483649.0 && flag < 2147483648.0)) return INT32_MIN;
  return static_cast<std::int32_t>(flag);
}

}  // namespace permalith
