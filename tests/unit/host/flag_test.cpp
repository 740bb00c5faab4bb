// The integer part of Flag: truncation toward zero, and a defined value where there is none.
#include "host/flag.h"

#include <gtest/gtest.h>

#include <limits>

namespace permalith {
namespace {

TEST(FlagIntegerPart, TruncatesTowardZeroAndGivesTheIndefiniteValueOutsideTheRange) {
  struct flag_case {
    double flag;
    std::int32_t integer_part;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const flag_case cases[] = {
      {555.0, 555},
      {555.99, 555},
      {554.99, 554},
      {-0.5, 0},
      {-1.5, -1},
      {2147483647.9, 2147483647},
      {-2147483648.9, INT32_MIN},
      {2147483648.0, INT32_MIN},
      {-2147483649.0, INT32_MIN},
      {nan, INT32_MIN},
      {inf, INT32_MIN},
      {-inf, INT32_MIN},
  };
  for (const flag_case& c : cases) EXPECT_EQ(flag_integer_part(c.flag), c.integer_part) << c.flag;
}

}  // namespace
}  // namespace permalith
