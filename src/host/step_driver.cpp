// Task 2 of the task call: the stress update of a point over one strain increment.
#include "host/step_driver.h"

namespace permalith {

void step_driver_task(const double*, const double*, const double*, const double*, double*, double*,
                      std::int32_t&, std::int32_t&) {}

}  // namespace permalith
