// The local time of day in milliseconds since midnight.
#include "host/time_of_day.h"

namespace permalith {

std::int32_t ms_of_time_of_day(const platform::time_of_day& time) noexcept {
  const std::int32_t hour = time.hour;
  const std::int32_t minute = time.minute;
  const std::int32_t second = time.second;
  const std::int32_t millisecond = time.millisecond;
  return hour * 3600000 + minute * 60000 + second * 1000 + millisecond;
}

void ms_since_midnight(std::int32_t& ms) noexcept { ms = ms_of_time_of_day(platform::local_time_of_day()); }

}  // namespace permalith
