// Task 1 of the task call: the initial state of a point.
#include "host/initial_state.h"

namespace permalith {

void initial_state_task(const double*, const double*, const double&, double*) {}

}  // namespace permalith
