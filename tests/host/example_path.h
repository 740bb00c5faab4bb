// The embedded strain path of the example point, which task 2 integrates step by step, each step
// starting from the last one's results.
#pragma once

#include <cstdio>

#include "library_loader.h"

namespace permalith::testing {

// Runs the path from the point's state in a (its stress in point_vars, its state variables in
// state_start): cooling and freezing at constant stress, oedometric loading into the plastic range, an
// unloading step, and a suction rise past the threshold, first at constant strain and then with
// further loading. Prints one line per step, and, when csv is not null, one CSV row per step after a
// header. A step that aborts leaves the point as it was, and the path goes on. False when a step
// aborts.
bool run_example_path(const library_exports& lib, task_arguments a, std::FILE* csv);

}  // namespace permalith::testing
