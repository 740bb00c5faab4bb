// The time of day in milliseconds since midnight.
#include "host/time_of_day.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

namespace permalith {
namespace {

struct time_case {
  const char* label;
  platform::time_of_day time;
  std::int32_t ms;
};

void PrintTo(const time_case& c, std::ostream* os) { *os << c.label; }

class MsOfTimeOfDay : public ::testing::TestWithParam<time_case> {};

TEST_P(MsOfTimeOfDay, CountsMillisecondsSinceMidnight) {
  EXPECT_EQ(ms_of_time_of_day(GetParam().time), GetParam().ms);
}

// Each part has its own weight, so a time with all four parts non-zero tells them apart.
const time_case time_cases[] = {
    {"Midnight", {0, 0, 0, 0}, 0},
    {"OneHour", {1, 0, 0, 0}, 3600000},
    {"LastMillisecondOfTheDay", {23, 59, 59, 999}, 86399999},
    {"EveryPart", {2, 3, 4, 5}, 7384005},
};

INSTANTIATE_TEST_SUITE_P(Times, MsOfTimeOfDay, ::testing::ValuesIn(time_cases),
                         [](const ::testing::TestParamInfo<time_case>& info) { return info.param.label; });

TEST(MsSinceMidnight, LiesWithinTheDay) {
  std::int32_t ms = -1;
  ms_since_midnight(ms);
  EXPECT_GE(ms, 0);
  EXPECT_LE(ms, 86399999);
}

}  // namespace
}  // namespace permalith
