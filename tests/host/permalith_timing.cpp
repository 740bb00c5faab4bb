// Times task-2 calls through the exports of a library loaded by file name, route by route (elastic,
// yield surface, suction threshold, both, an abort), so that the same program built for Linux and for
// Windows compares the .so with the DLL on one machine. Usage: permalith-timing [--x87-precision 53]
// [LIBRARY]; prints the median time per call of each route over several rounds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "library_loader.h"
#include "support/frozen_soil.h"
#include "support/x87_precision.h"

namespace {

using permalith::testing::task_arguments;
namespace point_var = permalith::point_var;
namespace state_var = permalith::state_var;

struct route {
  const char* name;
  void (*set)(task_arguments& a);
  std::int32_t yield_mode;
  std::int32_t abort_code;
};

void suction_rise(task_arguments& a) {
  a.point_vars[point_var::suction_start] = 45.0;
  a.point_vars[point_var::suction] = 55.0;
}

const route routes[] = {
    {"elastic", [](task_arguments&) {}, 0, 0},
    {"yield_set", [](task_arguments& a) { a.strain_increment[0] = -1e-3; }, 1, 0},
    {"seg_set", suction_rise, 2, 0},
    {"coupled_set",
     [](task_arguments& a) {
       suction_rise(a);
       a.strain_increment[0] = -1e-3;
     },
     3, 0},
    // A threshold of 0 fails every yield-set step: the single call, five divisions, then the abort.
    {"aborted",
     [](task_arguments& a) {
       a.state_start[state_var::S_seg] = 0.0;
       a.strain_increment[0] = -1e-3;
     },
     1, 11},
};

// The log of the first call goes here, in the current directory, as the test host's does.
constexpr const char* log_directory = "permalith-timing-log/";

task_arguments frozen_soil_point() {
  task_arguments a{};
  a.set_log_directory(log_directory);
  const auto props = permalith::testing::frozen_soil_props();
  const auto point = permalith::testing::frozen_soil_point();
  std::copy(props.begin(), props.end(), a.Props.begin());
  std::copy(point.begin(), point.end(), a.point_vars.begin());
  a.state_start = {-200.0, 50.0, 0.8, 555.0};
  a.task = 2;
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  const char* file = permalith::testing::built_library_file();
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "--x87-precision") == 0 && k + 1 < argc) {
      permalith::testing::set_x87_precision(std::atoi(argv[++k]));
    } else {
      file = argv[k];
    }
  }
  permalith::testing::library_exports lib;
  std::string error;
  if (!permalith::testing::load_library_exports(file, lib, error)) {
    std::fprintf(stderr, "permalith-timing: %s\n", error.c_str());
    return 1;
  }
  std::printf("library: %s (x87 precision %d bits)\n", file, permalith::testing::x87_precision());
  std::error_code failed;
  std::filesystem::create_directories(log_directory, failed);
  constexpr int rounds = 15;
  bool ok = true;
  for (const route& r : routes) {
    task_arguments point = frozen_soil_point();
    r.set(point);
    // About 20 ms of calls per round, whatever the route costs.
    task_arguments a = point;
    const auto probe_start = std::chrono::steady_clock::now();
    permalith::testing::call_user_mod(lib, a);
    const double probe =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - probe_start).count();
    const int calls = std::max(10, static_cast<int>(0.02 / std::max(probe, 1e-8)));
    std::vector<double> per_call;
    for (int round = 0; round < rounds; ++round) {
      const auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < calls; ++i) {
        a = point;
        permalith::testing::call_user_mod(lib, a);
      }
      per_call.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                         calls);
    }
    std::sort(per_call.begin(), per_call.end());
    const bool on_route = a.yield_mode == r.yield_mode && a.abort_code == r.abort_code;
    ok &= on_route;
    std::printf("%-12s %10.1f ns%s\n", r.name, per_call[rounds / 2] * 1e9,
                on_route ? "" : "  (not the intended route)");
  }
  return ok ? 0 : 1;
}
