// The example point's strain path through task 2, one line and one CSV row per step.
#include "example_path.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <vector>

#include "host/fields.h"

namespace permalith::testing {
namespace {

// One step: the axial strain increment in the host's sign (negative compresses; the other five
// components stay 0, so the soil is loaded oedometrically) and the values at the step's end.
struct path_step {
  const char* phase;
  double axial_strain;
  double liquid_fraction;
  double temperature;
  double suction;
};

std::vector<path_step> example_path() {
  std::vector<path_step> path;
  // From -5 to -9 degrees the liquid water falls from 40 % to 20 %, with no strain.
  for (int k = 1; k <= 4; ++k) path.push_back({"cooling", 0.0, 0.4 - 0.05 * k, -5.0 - k, 20.0});
  for (int k = 1; k <= 8; ++k) path.push_back({"loading", -2.5e-4, 0.2, -9.0, 20.0});
  path.push_back({"unloading", 1e-4, 0.2, -9.0, 20.0});
  for (int k = 1; k <= 8; ++k) path.push_back({"suction_rise", 0.0, 0.2, -9.0, 20.0 + 25.0 * k});
  for (int k = 1; k <= 4; ++k) path.push_back({"suction_and_loading", -2.5e-4, 0.2, -9.0, 220.0 + 25.0 * k});
  return path;
}

constexpr const char* csv_header =
    "step,phase,axial_strain,liquid_fraction,temperature,suction,stress_1,stress_2,stress_3,stress_4,"
    "stress_5,stress_6,P_star_Y0,S_seg,e_0,Flag,yield_mode,abort_code";

// A field of a row: the shortest text that reads back as the same double.
void write_field(std::FILE* csv, double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  std::fputc(',', csv);
  std::fwrite(text, 1, static_cast<std::size_t>(result.ptr - text), csv);
}

void write_csv_row(std::FILE* csv, int number, const path_step& step, const task_arguments& a) {
  std::fprintf(csv, "%d,%s", number, step.phase);
  for (const double v : {step.axial_strain, step.liquid_fraction, step.temperature, step.suction}) {
    write_field(csv, v);
  }
  for (const double v : a.stress_end) write_field(csv, v);
  for (const double v : a.state_end) write_field(csv, v);
  std::fprintf(csv, ",%d,%d\n", a.yield_mode, a.abort_code);
}

// The step's temperature, liquid fraction and suction stand beside the stress, so that the cooling and
// suction phases show what changes.
void print_step(int number, const path_step& step, const task_arguments& a) {
  std::printf("%3d %-19s %d %2d %6.2f %5.3f %7.2f", number, step.phase, a.yield_mode, a.abort_code,
              step.temperature, step.liquid_fraction, step.suction);
  for (const double v : a.stress_end) std::printf(" %11.4f", v);
  std::printf(" %10.4f %9.4f %9.6f %4.0f\n", a.state_end[state_var::P_star_Y0], a.state_end[state_var::S_seg],
              a.state_end[state_var::e_0], a.state_end[state_var::Flag]);
}

}  // namespace

bool run_example_path(const library_exports& lib, task_arguments a, std::FILE* csv) {
  std::printf(
      "path: step, phase, yield_mode, abort_code, temperature, liquid_fraction, suction, stress (6), "
      "P_star_Y0, S_seg, e_0, Flag\n");
  if (csv != nullptr) std::fprintf(csv, "%s\n", csv_header);
  a.task = 2;
  bool ok = true;
  int number = 0;
  for (const path_step& step : example_path()) {
    ++number;
    a.strain_increment = {step.axial_strain, 0.0, 0.0, 0.0, 0.0, 0.0};
    double* v = a.point_vars.data();
    v[point_var::liquid_fraction_start] = v[point_var::liquid_fraction];
    v[point_var::liquid_fraction] = step.liquid_fraction;
    v[point_var::temperature_start] = v[point_var::temperature];
    v[point_var::temperature] = step.temperature;
    v[point_var::suction_start] = v[point_var::suction];
    v[point_var::suction] = step.suction;
    // An aborted step writes nothing: its row shows the state it started from.
    for (int j = 0; j < 6; ++j) a.stress_end[j] = v[point_var::stress_start + j];
    a.state_end = a.state_start;
    call_user_mod(lib, a);
    print_step(number, step, a);
    if (csv != nullptr) write_csv_row(csv, number, step, a);
    ok &= a.abort_code == 0;
    for (int j = 0; j < 6; ++j) v[point_var::stress_start + j] = a.stress_end[j];
    a.state_start = a.state_end;
  }
  return ok;
}

}  // namespace permalith::testing
